#pragma once

#include "ConnectionPool.h"

#include <QString>
#include <functional>
#include <vector>

// Ordered, named schema migrations applied once each and remembered by identifier.
struct Migration {
    QString identifier;
    std::function<void(SqliteConnection&)> apply;
};

namespace Migrations {

// Our own bookkeeping table of applied migrations.
inline constexpr const char* kBookkeepingTable = "corvane_migrations";

// The program's migrations, in registration order.
const std::vector<Migration>& registered();

// Applies every registered migration not yet recorded, each in its own transaction with
// foreign keys off and a foreign-key check before commit. Throws the first failure; the
// migrations committed before it stay applied.
void run(ConnectionPool& pool, const std::vector<Migration>& migrations = registered());

} // namespace Migrations

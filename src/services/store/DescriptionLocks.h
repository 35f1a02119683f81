#pragma once

// SQLite locks its files with POSIX record locks, which belong to the process: closing any
// descriptor of the database, its log or its shared-memory file anywhere in the process drops
// all of them, and the next other process then takes itself for the last user and deletes the
// log this one still writes into. Installed before the first connection opens, SQLite's locks
// are taken instead on one private open file description per file, which only its own close
// releases. Other processes see the same locks as before and share the database as before.
namespace DescriptionLocks {

// Idempotent; does nothing where the kernel lacks such locks.
void install();

} // namespace DescriptionLocks

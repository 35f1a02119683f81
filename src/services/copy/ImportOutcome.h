#pragma once

// How an import ended; handed to the engine's finish callback with the final progress.
enum class ImportOutcome { completed, cancelled, failed };

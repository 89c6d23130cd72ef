// What page SQL may do: the authorizer of every connection.
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "shell/plugins/sql/connection.hpp"

namespace halvora::shell::sql {

namespace {

bool same_name(const char* a, const char* b) { return a && b && sqlite3_stricmp(a, b) == 0; }

// Pragmas that decide whether a committed write survives a crash, whether another
// process can open the file, or whether the write-ahead log is ever folded back in
// (without checkpoints it grows without end); pages may read them, never set them.
constexpr const char* kDurabilityPragmas[] = {"journal_mode", "synchronous",          "locking_mode",      "mmap_size",
                                              "fullfsync",    "checkpoint_fullfsync", "wal_autocheckpoint"};

bool is_program_table(const char* name) {
  const std::string_view prefix = kProgramTablePrefix;
  return name && sqlite3_strnicmp(name, prefix.data(), static_cast<int>(prefix.size())) == 0;
}

// The table an action changes or builds on, when the action can change what the
// program keeps in its own tables.
const char* changed_table(int action, const char* arg1, const char* arg2) {
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
      return arg1;
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
      return arg2;
    default:
      return nullptr;
  }
}

}  // namespace

// Page SQL may not reach other files, SQLite's internals, the file's protection or
// the program's own tables (the migration record decides every later start).
int Connection::authorize(void* self, int action, const char* arg1, const char* arg2, const char*,
                          const char* trigger) {
  auto* c = static_cast<Connection*>(self);
  if (const char* table = changed_table(action, arg1, arg2); is_program_table(table)) {
    // The program's own statements only: a page's trigger may fire inside a migration.
    if (c->program_writes_ && !trigger) return SQLITE_OK;
    c->refusal_ = std::string("the table ") + table + " belongs to the program and pages may not change it";
    return SQLITE_DENY;
  }
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (same_name(arg1, "writable_schema") || same_name(arg1, "temp_store_directory")) return SQLITE_DENY;
      if (same_name(arg1, "trusted_schema") && arg2) return SQLITE_DENY;
      for (const char* name : kDurabilityPragmas) {
        // The program sets these itself, once a database is migrated.
        if (same_name(arg1, name) && arg2 && !(c->program_writes_ && !trigger)) {
          c->refusal_ = std::string("pages may not change ") + name;
          return SQLITE_DENY;
        }
      }
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      for (const char* name : {"fts3_tokenizer", "load_extension", "readfile", "writefile", "edit"})
        if (same_name(arg2, name)) return SQLITE_DENY;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace halvora::shell::sql

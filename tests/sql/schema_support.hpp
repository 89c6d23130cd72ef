#pragma once
// What the schema tests share: a readable description of the schema, and the migrations up to a version.
#include <regex>
#include <vector>

#include "sql_support.hpp"

namespace halvora::sql_tests {

// A readable description of everything the schema defines: tables with their
// columns (type, NOT NULL, default, key), foreign keys and CHECKs, indexes with
// their column order, triggers, and the full-text table's definition.
inline std::string describe_schema(Connection& c) {
  std::ostringstream out;
  // Sorting by type and name keeps the text independent of the order of creation.
  auto objects = rows(c,
                      "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                      "AND name NOT LIKE 'memories_fts_%' ORDER BY type, name");
  for (const auto& o : objects) {
    const std::string type = o["type"], name = o["name"], table = o["tbl_name"];
    const std::string sql = o["sql"].is_string() ? o["sql"].get<std::string>() : "";
    if (type == "table") {
      const bool virt = sql.rfind("CREATE VIRTUAL TABLE", 0) == 0;
      out << "table " << name << (virt ? " (virtual)" : "") << "\n";
      // Runs of white space become one space, so a new layout of the statement does not change the
      // text.
      if (virt) out << "  " << std::regex_replace(sql.substr(sql.find("USING")), std::regex("\\s+"), " ") << "\n";
      // table_xinfo is used because table_info leaves out hidden columns, which virtual tables
      // have.
      for (const auto& col : rows(c, "SELECT * FROM pragma_table_xinfo(?)", {name})) {
        out << "  " << col["name"].get<std::string>();
        if (!col["type"].get<std::string>().empty()) out << " " << col["type"].get<std::string>();
        if (col["hidden"] != 0) out << " (hidden)";
        if (col["notnull"] == 1) out << " NOT NULL";
        if (!col["dflt_value"].is_null()) out << " DEFAULT " << col["dflt_value"].get<std::string>();
        // pk is the column's place in the key, counted from 1, so a key of two columns gives PK1
        // and PK2.
        if (col["pk"] != 0) out << " PK" << col["pk"].get<int>();
        if (col["pk"] != 0 && sql.find("AUTOINCREMENT") != std::string::npos) out << " AUTOINCREMENT";
        out << "\n";
      }
      for (const auto& fk : rows(c, "SELECT * FROM pragma_foreign_key_list(?) ORDER BY id, seq", {name}))
        out << "  FOREIGN KEY " << fk["from"].get<std::string>() << " -> " << fk["table"].get<std::string>() << "("
            << fk["to"].get<std::string>() << ") ON DELETE " << fk["on_delete"].get<std::string>() << "\n";
      // Origin u marks indexes made by a UNIQUE constraint; those from CREATE INDEX get their own
      // entry.
      for (const auto& idx : rows(c, "SELECT * FROM pragma_index_list(?) WHERE origin = 'u'", {name}))
        out << "  UNIQUE " << idx["name"].get<std::string>() << "\n";
      if (name == "sqlite_sequence") continue;
      // The match is greedy but stays on one line: CHECK (a IN ('x', 'y')) gives a IN ('x', 'y').
      std::regex check("CHECK \\((.*)\\)");
      for (std::sregex_iterator it(sql.begin(), sql.end(), check), end; it != end; ++it)
        out << "  CHECK " << (*it)[1] << "\n";
    } else if (type == "index") {
      out << "index " << name << " ON " << table << " (";
      bool first = true;
      // key = 1 drops the rowid that SQLite appends to an index.
      for (const auto& col : rows(c, "SELECT * FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno", {name})) {
        out << (first ? "" : ", ") << col["name"].get<std::string>() << (col["desc"] == 1 ? " DESC" : "");
        first = false;
      }
      out << ")\n";
    } else {
      std::smatch m;
      std::regex when("((?:AFTER|BEFORE) \\w+(?: OF \\w+)?) ON");
      std::regex_search(sql, m, when);
      out << type << " " << name << " " << m[1] << " ON " << table << "\n";
    }
  }
  return out.str();
}

// n must not exceed the length of the list, or the range runs past its end.
inline std::vector<shell::sql::Migration> first_migrations(std::size_t n) {
  const auto& all = shell::sql::app_migrations();
  return std::vector<shell::sql::Migration>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace halvora::sql_tests

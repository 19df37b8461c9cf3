// The catalogue file: one SQLite database, opened, made on first use and
// checked to be a catalogue of this version; statements on it built only
// with bound parameters. Any trouble of the database ends the command with
// one line naming the catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kept/catalog_hash.h"

struct sqlite3;
struct sqlite3_stmt;

// The schema this program writes and reads; a catalogue of a later one, or
// of an earlier one (1: files stored once per listing, before runs shared
// across listings), is refused and left as it is.
inline constexpr int kCatalogSchemaVersion = 2;

// The catalogue a command uses: the file given with --catalog, else
// KESTU_CATALOG, else $XDG_DATA_HOME/kestu/catalog.db, else
// ~/.local/share/kestu/catalog.db. Empty, with *why, when none can be told.
std::string catalog_path(const char* given, std::string* why);

class Catalog {
 public:
  Catalog() = default;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;
  ~Catalog();

  // Opens the catalogue at path, making it (and the directories to it) when
  // there is none. Ends the command on trouble.
  void open(const std::string& path);

  // A write transaction takes the catalogue's write lock at once, waiting
  // for another command's; a read sees one state of it throughout.
  void begin_write();
  void begin_read();
  void commit();
  void rollback();

  // Runs SQL that takes no parameters and gives no rows.
  void execute(const char* sql);
  // Ends the command: "kestu-catalog: CATALOG: what the database said".
  [[noreturn]] void fail() const;

  const std::string& path() const { return path_; }
  const DigestKey& digest_key() const { return key_; }
  sqlite3* database() const { return db_; }
  std::int64_t last_row_id() const;

 private:
  void make_schema();
  void check_schema();
  void read_digest_key();

  sqlite3* db_ = nullptr;
  std::string path_;
  DigestKey key_;
};

// A prepared statement, prepared when first used (a command makes many it
// may not need). Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(const Catalog& catalog, const char* sql) : catalog_(catalog), sql_(sql) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int parameter, std::int64_t value);
  Statement& bind_unsigned(int parameter, std::uint64_t value);  // kept as its 64 bits
  Statement& bind_text(int parameter, std::string_view text);
  Statement& bind_blob(int parameter, std::string_view bytes);
  Statement& bind_null(int parameter);

  // The next row: true while there is one. Reset and clear before binding
  // for the next run.
  bool step();
  void run() { step(); reset(); }
  void reset();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  std::uint64_t unsigned_integer(int column) const;
  std::string_view text(int column) const;
  std::string_view blob(int column) const;

 private:
  sqlite3_stmt* prepared();

  const Catalog& catalog_;
  const char* sql_;
  sqlite3_stmt* statement_ = nullptr;
};

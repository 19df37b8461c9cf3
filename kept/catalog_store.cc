// Opening the catalogue: where it is, making it on first use, the schema
// and its version, and the settings every command runs under (WAL, so that
// readers see one state while an add writes; a long busy wait, so that two
// adds at once both land).
#include "kept/catalog_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kept/companion.h"

namespace {

// "KSTU": which SQLite file is a catalogue.
constexpr int kApplicationId = 0x4B535455;
// Two adds of large listings at once wait on each other; a wait this long
// is still a wait, not an error.
constexpr int kBusyTimeoutMs = 10 * 60 * 1000;
constexpr mode_t kDirectoryMode = 0700;  // the XDG base directories' own
constexpr mode_t kFileMode = 0600;       // a catalogue says what one's disks hold

// The schema, version 1. Directory paths are stored once however many
// listings hold them, and so are runs of files an add finds again:
//   paths     every directory path, as its parent path and its 8.3 name;
//   chunks    runs of a directory's file lines (names, sizes, times, in
//             listing order). A directory's files are cut into runs where
//             a name says so, whatever stands before it, so that a file
//             changed, added or removed changes one run, and the others
//             are the rows the volume's last listing (or the catalogue's)
//             holds;
//   segments  the chunks and paths each add stored, as the ranges of their ids;
//   listings  one row a listing, and in listing_directories its
//             directories in order as (path, chunks) and their totals, not
//             a row a file (kept apart, so that the listings are read fast);
//   name_trigrams  for each three bytes of a file's name (as classes of
//             bytes), the chunks holding it, one row per trigram per add;
//   path_trigrams  likewise for the names of the directory paths;
//   host_names the host path and names of a directory where a names file
//             came with the listing, stored once likewise.
constexpr char kSchema[] = R"sql(
CREATE TABLE volumes(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  note TEXT NOT NULL DEFAULT '');
CREATE TABLE listings(
  id INTEGER PRIMARY KEY,
  volume INTEGER NOT NULL REFERENCES volumes(id),
  date TEXT NOT NULL,
  file_name TEXT NOT NULL,
  digest BLOB NOT NULL UNIQUE,
  bytes INTEGER NOT NULL,
  files INTEGER NOT NULL,
  directories INTEGER NOT NULL,
  drive_total INTEGER NOT NULL,
  added TEXT NOT NULL,
  has_hosts INTEGER NOT NULL,
  raw_headers INTEGER NOT NULL,
  tail BLOB NOT NULL);
CREATE INDEX listings_of_volume ON listings(volume, date);
CREATE TABLE listing_directories(
  listing INTEGER PRIMARY KEY,
  hosts BLOB,
  layout BLOB NOT NULL,
  totals BLOB NOT NULL);
CREATE TABLE raw_headers(
  listing INTEGER NOT NULL,
  directory INTEGER NOT NULL,
  text BLOB NOT NULL,
  PRIMARY KEY(listing, directory)) WITHOUT ROWID;
CREATE TABLE paths(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  UNIQUE(parent, name));
CREATE TABLE chunks(
  id INTEGER PRIMARY KEY,
  data BLOB NOT NULL);
CREATE TABLE segments(
  id INTEGER PRIMARY KEY,
  first_chunk INTEGER NOT NULL,
  last_chunk INTEGER NOT NULL,
  first_path INTEGER NOT NULL,
  last_path INTEGER NOT NULL);
CREATE TABLE name_trigrams(
  trigram INTEGER NOT NULL,
  segment INTEGER NOT NULL,
  chunks BLOB NOT NULL,
  PRIMARY KEY(trigram, segment)) WITHOUT ROWID;
CREATE TABLE path_trigrams(
  trigram INTEGER NOT NULL,
  segment INTEGER NOT NULL,
  paths BLOB NOT NULL,
  PRIMARY KEY(trigram, segment)) WITHOUT ROWID;
CREATE TABLE host_names(
  id INTEGER PRIMARY KEY,
  digest BLOB NOT NULL UNIQUE,
  path BLOB NOT NULL,
  names BLOB NOT NULL);
CREATE TABLE settings(
  key TEXT PRIMARY KEY,
  value BLOB NOT NULL) WITHOUT ROWID;
)sql";

bool make_directories(const std::string& path, std::string* why) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
      *why = "cannot make " + directory + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Sixteen bytes from the kernel's random source, for the digest key.
DigestKey random_key() {
  unsigned char bytes[16] = {};
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
    fail_with_trouble("cannot read /dev/urandom for the catalogue's key: %s", std::strerror(errno));
  close(fd);
  DigestKey key;
  for (int i = 7; i >= 0; --i) {
    key.k0 = key.k0 << 8 | bytes[i];
    key.k1 = key.k1 << 8 | bytes[8 + i];
  }
  return key;
}

}  // namespace

std::string catalog_path(const char* given, std::string* why) {
  if (given != nullptr) return given;
  const char* named = std::getenv("KESTU_CATALOG");
  if (named != nullptr && *named != '\0') return named;
  // The base directory specification ignores a relative XDG_DATA_HOME.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/kestu/catalog.db";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/kestu/catalog.db";
  *why = "no catalogue: HOME is not set (name one with --catalog FILE or KESTU_CATALOG)";
  return "";
}

Catalog::~Catalog() { sqlite3_close_v2(db_); }

void Catalog::fail() const {
  fail_with_trouble("%s: %s", path_.c_str(), db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened");
}

void Catalog::execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

std::int64_t Catalog::last_row_id() const { return sqlite3_last_insert_rowid(db_); }

void Catalog::begin_write() { execute("BEGIN IMMEDIATE"); }
void Catalog::begin_read() {
  execute("BEGIN");
  // A read transaction starts with its first read: make it now.
  Statement first(*this, "SELECT count(*) FROM sqlite_schema");
  first.step();
}
void Catalog::commit() { execute("COMMIT"); }
void Catalog::rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

void Catalog::open(const std::string& path) {
  path_ = path;
  std::string why;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) fail_with_trouble("%s: %s", path.c_str(), std::strerror(errno));
    if (!make_directories(path, &why)) fail_with_trouble("%s", why.c_str());
    // Made here, with the mode of a private file; SQLite would make it 0644.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != EEXIST) fail_with_trouble("cannot make %s: %s", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
  } else if (S_ISDIR(info.st_mode)) {
    fail_with_trouble("%s: %s", path.c_str(), std::strerror(EISDIR));
  }
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    fail();
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  check_schema();
  read_digest_key();
}

void Catalog::check_schema() {
  // Read before anything is written: a file of another program, or of a
  // later version, is left exactly as it is.
  Statement identity(*this, "SELECT (SELECT application_id FROM pragma_application_id),"
                            " (SELECT user_version FROM pragma_user_version),"
                            " (SELECT count(*) FROM sqlite_schema)");
  identity.step();
  const std::int64_t application = identity.integer(0);
  const std::int64_t version = identity.integer(1);
  const std::int64_t tables = identity.integer(2);
  identity.reset();
  if (application == 0 && version == 0 && tables == 0) {
    make_schema();
    return;
  }
  if (application != kApplicationId)
    fail_with_trouble("%s: not a catalogue of kestu-catalog (another program's SQLite database)", path_.c_str());
  if (version > kCatalogSchemaVersion)
    fail_with_trouble("%s: made by a later kestu-catalog (schema version %lld; this one reads %d): left as it is",
                      path_.c_str(), static_cast<long long>(version), kCatalogSchemaVersion);
  if (version < 1) fail_with_trouble("%s: not a catalogue of kestu-catalog (no schema version)", path_.c_str());
  // Its listings are where its lines came from: adding them again to a new
  // catalogue makes it anew, so nothing is lost by leaving this one as it is.
  if (version < kCatalogSchemaVersion)
    fail_with_trouble("%s: made by an earlier kestu-catalog (schema version %lld; this one reads %d): left as it"
                      " is; add its listings to a new catalogue",
                      path_.c_str(), static_cast<long long>(version), kCatalogSchemaVersion);
  execute("PRAGMA synchronous=FULL");
  execute("PRAGMA cache_size=-2048");
}

void Catalog::make_schema() {
  // WAL is a setting of the file, made outside any transaction. It needs
  // the file to itself, and SQLite does not wait for that: another command
  // opening the new catalogue at the same moment is waited for here.
  // Large pages: an add writes each page twice (to the log, then to the
  // file), and the cost is mostly a page's.
  execute("PRAGMA page_size=16384");
  for (int waited_ms = 0;; waited_ms += 10) {
    const int result = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) break;
    if ((result & 0xFF) != SQLITE_BUSY || waited_ms >= kBusyTimeoutMs) fail();
    usleep(10000);
  }
  execute("PRAGMA synchronous=FULL");
  execute("PRAGMA cache_size=-65536");
  begin_write();
  // Another command may have made it meanwhile.
  Statement tables(*this, "SELECT count(*) FROM sqlite_schema");
  tables.step();
  const bool is_made = tables.integer(0) > 0;
  tables.reset();
  if (is_made) {
    commit();
    check_schema();
    return;
  }
  execute(kSchema);
  const DigestKey key = random_key();
  std::string key_bytes;
  for (int i = 0; i < 8; ++i) key_bytes.push_back(static_cast<char>(key.k0 >> (8 * i)));
  for (int i = 0; i < 8; ++i) key_bytes.push_back(static_cast<char>(key.k1 >> (8 * i)));
  Statement store_key(*this, "INSERT INTO settings(key, value) VALUES ('digest key', ?1)");
  store_key.bind_blob(1, key_bytes).run();
  execute(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
  execute(("PRAGMA user_version=" + std::to_string(kCatalogSchemaVersion)).c_str());
  commit();
}

void Catalog::read_digest_key() {
  Statement key(*this, "SELECT value FROM settings WHERE key = 'digest key'");
  if (!key.step() || key.blob(0).size() != 16)
    fail_with_trouble("%s: a catalogue without its digest key: damaged", path_.c_str());
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.blob(0).data());
  key_ = DigestKey{};
  for (int i = 7; i >= 0; --i) {
    key_.k0 = key_.k0 << 8 | bytes[i];
    key_.k1 = key_.k1 << 8 | bytes[8 + i];
  }
}

// ---- Statement ----

sqlite3_stmt* Statement::prepared() {
  if (statement_ == nullptr &&
      sqlite3_prepare_v3(catalog_.database(), sql_, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
    catalog_.fail();
  return statement_;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int parameter, std::int64_t value) {
  if (sqlite3_bind_int64(prepared(), parameter, value) != SQLITE_OK) catalog_.fail();
  return *this;
}

Statement& Statement::bind_unsigned(int parameter, std::uint64_t value) {
  return bind(parameter, static_cast<std::int64_t>(value));
}

Statement& Statement::bind_text(int parameter, std::string_view text) {
  if (sqlite3_bind_text64(prepared(), parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    catalog_.fail();
  return *this;
}

Statement& Statement::bind_blob(int parameter, std::string_view bytes) {
  // A zero-length blob, not a null.
  if (sqlite3_bind_blob64(prepared(), parameter, bytes.empty() ? "" : bytes.data(), bytes.size(),
                          SQLITE_TRANSIENT) != SQLITE_OK)
    catalog_.fail();
  return *this;
}

Statement& Statement::bind_null(int parameter) {
  if (sqlite3_bind_null(prepared(), parameter) != SQLITE_OK) catalog_.fail();
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(prepared());
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  catalog_.fail();
}

void Statement::reset() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::uint64_t Statement::unsigned_integer(int column) const {
  return static_cast<std::uint64_t>(sqlite3_column_int64(statement_, column));
}

std::string_view Statement::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text == nullptr ? std::string_view() : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string_view Statement::blob(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  return bytes == nullptr ? std::string_view() : std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

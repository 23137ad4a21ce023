// The key-value database: one SQLite file in the variable-data directory, in WAL mode and synced
// at each commit, so that a change that has returned survives a crash. One connection serves all
// threads, one call at a time.
//
// Changes commit in groups: a writer that finds a commit under way waits for it and then commits,
// in one transaction and one sync, everything that queued meanwhile. Writers on many threads so
// share the cost of a sync, and each still returns only once its change is on disk. A change that
// may be written later (db_put_soon) waits in the same queue for the next commit.
#include "halvoran/db.h"

#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/common.h"
#include "host/db.h"
#include "host/service.h"
#include "support/guarded.h"
#include "support/handle.h"

namespace halvoran {
namespace {

constexpr const char* file_name = "halvoran.db";

// What the file needs before the first call. synchronous=FULL in WAL mode syncs the log at each
// commit; NORMAL would only keep the file whole.
constexpr const char* schema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    "CREATE TABLE IF NOT EXISTS entries (family TEXT NOT NULL, key TEXT NOT NULL,"
    " value TEXT NOT NULL, PRIMARY KEY (family, key)) WITHOUT ROWID;";

using connection = handle<sqlite3, sqlite3_close_v2>;
using statement = handle<sqlite3_stmt, sqlite3_finalize>;

std::mutex database_lock;
connection database;  // Under database_lock; none while the service is stopped.

// A prepared statement with its texts bound, or none when there is no database or it failed.
template <class... Texts>
statement prepared(const char* sql, const Texts*... texts) {
  sqlite3_stmt* raw = nullptr;
  if (!database || sqlite3_prepare_v2(database.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
    return nullptr;
  }
  statement result(raw);
  int index = 0;
  const bool bound =
      ((sqlite3_bind_text(raw, ++index, texts, -1, SQLITE_STATIC) == SQLITE_OK) && ...);
  return bound ? std::move(result) : nullptr;
}

// Runs a statement that changes the file. The number of rows changed, or -1.
int run_change(statement query) {
  if (!query || sqlite3_step(query.get()) != SQLITE_DONE) {
    if (database) HLV_LOG(HLV_LOG_WARNING, "Database: %s\n", sqlite3_errmsg(database.get()));
    return -1;
  }
  return sqlite3_changes(database.get());
}

bool run_sql(const char* sql) {
  if (sqlite3_exec(database.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  HLV_LOG(HLV_LOG_WARNING, "Database: %s\n", sqlite3_errmsg(database.get()));
  return false;
}

// One put or delete, waiting to be committed. `rows` is what its statement changed, -1 when it
// failed or its commit did.
struct change {
  bool put;
  std::string family, key, value;
  int rows = -1;
  bool done = false;
};
using queued_change = std::shared_ptr<change>;

// The most changes that may wait for a commit that somebody else makes.
constexpr size_t most_waiting_soon = 256;

std::mutex queue_lock;
std::condition_variable committed;  // A commit ended.
std::vector<queued_change> queue;   // In the order of the calls; under queue_lock.
size_t waiting_soon = 0;            // Of those, written later; under queue_lock.
bool committing = false;            // Under queue_lock.
bool accepting = false;             // Whether the database is open; under queue_lock.

// Commits every change in one transaction, in order. Under database_lock.
void commit(const std::vector<queued_change>& changes) {
  if (!database || !run_sql("BEGIN IMMEDIATE")) return;
  for (const queued_change& each : changes) {
    each->rows =
        each->put
            ? run_change(prepared("INSERT OR REPLACE INTO entries (family, key, "
                                  "value) VALUES (?, ?, ?)",
                                  each->family.c_str(), each->key.c_str(), each->value.c_str()))
            : run_change(prepared("DELETE FROM entries WHERE family = ? AND key = ?",
                                  each->family.c_str(), each->key.c_str()));
  }
  if (run_sql("COMMIT")) return;
  // A failed commit may leave the transaction open; then none of it happened.
  if (!sqlite3_get_autocommit(database.get())) run_sql("ROLLBACK");
  for (const queued_change& each : changes) each->rows = -1;
}

// Takes the queue and commits it. Under queue_lock, which it lets go meanwhile; no commit is
// under way.
void commit_queue(std::unique_lock<std::mutex>& lock) {
  committing = true;
  const std::vector<queued_change> taken = std::exchange(queue, {});
  waiting_soon = 0;
  lock.unlock();
  {
    const std::scoped_lock database_held(database_lock);
    guarded([&] { commit(taken); });
  }
  lock.lock();
  for (const queued_change& each : taken) each->done = true;
  committing = false;
  committed.notify_all();
}

// Until `pending` no longer holds, waits for the commit under way or, when there is none,
// commits the queue itself. Under queue_lock.
template <class Pending>
void commit_while(std::unique_lock<std::mutex>& lock, Pending pending) {
  while (pending()) {
    if (committing) {
      committed.wait(lock);
    } else {
      commit_queue(lock);
    }
  }
}

// Waits until `made` is committed.
int apply(const queued_change& made) {
  std::unique_lock lock(queue_lock);
  queue.push_back(made);
  commit_while(lock, [&] { return !made->done; });
  return made->rows;
}

// Commits what waits to be written soon, so that a reading sees it. Under queue_lock.
void flush_soon(std::unique_lock<std::mutex>& lock) {
  commit_while(lock, [] { return waiting_soon > 0; });
}

void flush() {
  std::unique_lock lock(queue_lock);
  flush_soon(lock);
}

// One allocation holds an entry and both its texts, so that freeing is one call an entry.
hlv_db_entry* new_entry(const std::string& key, const char* data) {
  const size_t data_size = std::strlen(data) + 1;
  auto* const memory =
      static_cast<char*>(std::malloc(sizeof(hlv_db_entry) + key.size() + 1 + data_size));
  if (!memory) throw std::bad_alloc();
  char* const key_text = memory + sizeof(hlv_db_entry);
  char* const data_text = key_text + key.size() + 1;
  std::memcpy(key_text, key.c_str(), key.size() + 1);
  std::memcpy(data_text, data, data_size);
  return new (memory) hlv_db_entry{key_text, data_text, nullptr};
}

bool start(const host_settings& settings) {
  if (settings.var_directory.empty()) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to open the database: There is no variable-data directory\n");
    return false;
  }
  const std::string path = settings.var_directory + "/" + file_name;
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  connection opening(raw);
  if (opened != SQLITE_OK ||
      sqlite3_exec(opening.get(), schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    HLV_LOG(HLV_LOG_ERROR, "Unable to open the database '%s': %s\n", path.c_str(),
            opening ? sqlite3_errmsg(opening.get()) : "Out of memory");
    return false;
  }
  sqlite3_busy_timeout(opening.get(), 5000);
  {
    const std::scoped_lock lock(database_lock);
    database = std::move(opening);
  }
  const std::scoped_lock lock(queue_lock);
  accepting = true;
  return true;
}

void stop() {
  {
    std::unique_lock lock(queue_lock);
    flush_soon(lock);
    accepting = false;
  }
  const std::scoped_lock lock(database_lock);
  database.reset();
}

const service_registration registered{{"database", order_database, start, stop}};

}  // namespace
}  // namespace halvoran

using namespace halvoran;

int halvoran::db_put_soon(const char* family, const char* key, const char* value) {
  if (!family || !key || !value) return -1;
  return guarded_or(-1, [&] {
    std::unique_lock lock(queue_lock);
    if (!accepting) return -1;
    queue.push_back(std::make_shared<change>(change{true, family, key, value}));
    if (++waiting_soon >= most_waiting_soon) flush_soon(lock);
    return 0;
  });
}

int hlv_db_put(const char* family, const char* key, const char* value) {
  if (!family || !key || !value) return -1;
  return guarded_or(-1, [&] {
    return apply(std::make_shared<change>(change{true, family, key, value})) > 0 ? 0 : -1;
  });
}

int hlv_db_del(const char* family, const char* key) {
  if (!family || !key) return -1;
  return guarded_or(-1, [&] {
    return apply(std::make_shared<change>(change{false, family, key, ""})) > 0 ? 0 : -1;
  });
}

hlv_db_entry* hlv_db_gettree(const char* family) {
  if (!family) return nullptr;
  // Logged once the guard is left, so that the log line names this function.
  std::optional<std::string> failure;
  hlv_db_entry* const read = guarded_or(nullptr, [&]() -> hlv_db_entry* {
    handle<hlv_db_entry, hlv_db_freetree> tree;
    hlv_db_entry* last = nullptr;
    flush();
    const std::scoped_lock lock(database_lock);
    const statement query =
        prepared("SELECT key, value FROM entries WHERE family = ? ORDER BY key", family);
    if (!query) return nullptr;
    const std::string prefix = format("/%s/", family);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(query.get())) == SQLITE_ROW) {
      const auto text = [&](int column) {
        return reinterpret_cast<const char*>(allocated(sqlite3_column_text(query.get(), column)));
      };
      hlv_db_entry* const entry = new_entry(prefix + text(0), text(1));
      if (last) {
        last->next = entry;
      } else {
        tree.reset(entry);
      }
      last = entry;
    }
    if (stepped != SQLITE_DONE) {
      failure = sqlite3_errmsg(database.get());
      return nullptr;
    }
    return tree.release();
  });
  if (failure) HLV_LOG(HLV_LOG_WARNING, "Database: %s\n", failure->c_str());
  return read;
}

void hlv_db_freetree(hlv_db_entry* tree) {
  while (tree) std::free(std::exchange(tree, tree->next));
}

#pragma once
// A stale-while-revalidate cache: a value is served from memory while fresh (5
// minutes by default); once stale it is still served at once while a background
// fetch renews it; once expired (10 minutes) a read waits for a new fetch. At most
// one fetch per key runs at a time and every reader of that key shares its result.
//
// Background fetches run on threads of their own that share the cache's state, so
// they stay safe when the cache object goes away first; the fetch function must own
// (capture by value) whatever it uses.
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"

namespace swr {

using SteadyClock = std::chrono::steady_clock;

struct CacheConfig {
  std::chrono::nanoseconds ExpirationThreshold = std::chrono::minutes(10);
  std::chrono::nanoseconds StalenessThreshold = std::chrono::minutes(5);
  // The monotonic clock that ages entries.
  std::function<SteadyClock::time_point()> now = [] { return SteadyClock::now(); };
};

using Option = std::function<void(CacheConfig&)>;
inline Option WithExpirationThreshold(std::chrono::nanoseconds d) {
  return [d](CacheConfig& c) { c.ExpirationThreshold = d; };
}
inline Option WithStalenessThreshold(std::chrono::nanoseconds d) {
  return [d](CacheConfig& c) { c.StalenessThreshold = d; };
}
inline Option WithClock(std::function<SteadyClock::time_point()> now) {
  return [now = std::move(now)](CacheConfig& c) { c.now = now; };
}

// How long one fetch may take, whatever the caller's own deadline.
inline constexpr std::chrono::seconds kFetchTimeout{60};

template <class K, class V>
class Cache {
 public:
  // Called from several threads at once for different keys, once per key at a time.
  using FetchFunc = std::function<tlerror::Result<V>(const client::CallContext& ctx, const K& key)>;

  // A value handed out stays valid and unchanged after a later fetch replaces it.
  struct Read {
    std::shared_ptr<const V> value;  // null when there is none
    std::optional<tlerror::Error> error;
  };
  struct ReadWithFound {
    std::shared_ptr<const V> value;
    bool found = false;  // served from memory without waiting for a fetch
    std::optional<tlerror::Error> error;
  };

  explicit Cache(FetchFunc fetch, std::vector<Option> options = {}) : state_(std::make_shared<State>()) {
    state_->fetchFunc = std::move(fetch);
    for (auto& o : options) o(state_->config);
  }
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Absent: a blocking fetch (found false). Expired: a blocking fetch (found false;
  // on failure the old value with the fetch function's own error). Stale: the value
  // (found true) and a background fetch. Fresh: the value (found true).
  ReadWithFound GetWithFound(const client::CallContext& ctx, const K& key) {
    std::shared_ptr<const item> entry = Lookup(*state_, key);
    if (!entry) {
      fetchResult r = fetch(state_, ctx, key);
      return {r.value, false, r.err};
    }
    const auto now = state_->config.now();
    if (now > entry->ExpirationAt) {
      fetchResult r = fetch(state_, ctx, key);
      return {r.value, false, r.err};
    }
    if (now > entry->StaleAt) StartBackground(state_, ctx, key);
    return {entry->Value, true, std::nullopt};
  }

  Read Get(const client::CallContext& ctx, const K& key) {
    ReadWithFound r = GetWithFound(ctx, key);
    return {r.value, r.error};
  }

  // The stored value whatever its age, or null after starting a background fetch.
  std::shared_ptr<const V> GetAsync(const client::CallContext& ctx, const K& key) {
    if (std::shared_ptr<const item> entry = Lookup(*state_, key)) return entry->Value;
    StartBackground(state_, ctx, key);
    return nullptr;
  }

  // A fetch in flight is not stopped: when it succeeds its value is stored afterwards.
  void Delete(const K& key) {
    std::unique_lock lock(state_->mutex);
    state_->items.erase(key);
  }
  void Clear() {
    std::unique_lock lock(state_->mutex);
    state_->items = {};
  }

  // Blocks until no background fetch is running.
  void WaitForBackground() const {
    std::unique_lock lock(state_->bg_mu);
    state_->bg_cv.wait(lock, [this] { return state_->background == 0; });
  }
  // How many readers wait for the fetch of key in flight (0 without one).
  int WaitersForTesting(const K& key) const {
    std::lock_guard lock(state_->group_mu);
    auto it = state_->group.find(KeyText(key));
    return it == state_->group.end() ? 0 : it->second->waiters;
  }

 private:
  struct item {
    std::shared_ptr<const V> Value;
    SteadyClock::time_point ExpirationAt;
    SteadyClock::time_point StaleAt;
  };
  struct fetchResult {
    std::shared_ptr<const V> value;
    std::optional<tlerror::Error> err;
  };
  // One fetch in flight and the readers that wait for it.
  struct Flight {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int waiters = 0;  // guarded by State::group_mu
    fetchResult result;
  };
  struct State {
    std::map<K, std::shared_ptr<const item>> items;
    mutable std::shared_mutex mutex;  // guards items only
    FetchFunc fetchFunc;
    mutable std::mutex group_mu;  // guards group
    std::map<std::string, std::shared_ptr<Flight>> group;
    CacheConfig config;
    mutable std::mutex bg_mu;
    std::condition_variable bg_cv;
    int background = 0;
  };

  static std::string KeyText(const K& key) { return fmt::format("{}", key); }

  static std::shared_ptr<const item> Lookup(const State& s, const K& key) {
    std::shared_lock lock(s.mutex);
    auto it = s.items.find(key);
    return it == s.items.end() ? nullptr : it->second;
  }

  static fetchResult fetch(const std::shared_ptr<State>& s, const client::CallContext& ctx, const K& key) {
    const std::string text = KeyText(key);
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      std::lock_guard lock(s->group_mu);
      auto it = s->group.find(text);
      if (it != s->group.end()) {
        flight = it->second;
        ++flight->waiters;
      } else {
        flight = std::make_shared<Flight>();
        s->group.emplace(text, flight);
        leader = true;
      }
    }
    if (!leader) {
      std::unique_lock lock(flight->mu);
      flight->cv.wait(lock, [&] { return flight->done; });
      return flight->result;
    }

    // The fetch outlives the caller's own deadline; the caller's metadata goes along.
    client::CallContext fetch_ctx = ctx;
    fetch_ctx.deadline = client::Clock::now() + kFetchTimeout;
    tlerror::Result<V> got = s->fetchFunc(fetch_ctx, key);
    fetchResult result;
    if (!got) {
      if (std::shared_ptr<const item> entry = Lookup(*s, key)) {
        result = {entry->Value, got.error()};
      } else {
        result = {nullptr, got.error().Wrap("failed to fetch data")};
      }
    } else {
      auto value = std::make_shared<const V>(std::move(*got));
      auto stored = std::make_shared<const item>(item{value, s->config.now() + s->config.ExpirationThreshold,
                                                      s->config.now() + s->config.StalenessThreshold});
      {
        std::unique_lock lock(s->mutex);
        s->items.insert_or_assign(key, std::move(stored));
      }
      result = {value, std::nullopt};
    }
    {
      std::lock_guard lock(s->group_mu);
      s->group.erase(text);
    }
    {
      std::lock_guard lock(flight->mu);
      flight->result = result;
      flight->done = true;
    }
    flight->cv.notify_all();
    return result;
  }

  static void StartBackground(const std::shared_ptr<State>& s, const client::CallContext& ctx, const K& key) {
    {
      std::lock_guard lock(s->bg_mu);
      ++s->background;
    }
    auto done = [s] {
      {
        std::lock_guard lock(s->bg_mu);
        --s->background;
      }
      s->bg_cv.notify_all();
    };
    try {
      std::thread([s, ctx, key, done] {
        fetch(s, ctx, key);
        done();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the stale value is served until it expires.
      done();
    }
  }

  std::shared_ptr<State> state_;
};

// NewCache as the callers spell it.
template <class K, class V>
std::unique_ptr<Cache<K, V>> NewCache(typename Cache<K, V>::FetchFunc fetch,
                                      std::vector<Option> options = {}) {
  return std::make_unique<Cache<K, V>>(std::move(fetch), std::move(options));
}

}  // namespace swr

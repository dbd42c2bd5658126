#pragma once
// Shared body of the name types: each type describes its path once, as the collection
// words and the fields that hold their IDs, and delegates to this.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"

namespace resource_name::internal {

template <typename T, std::size_t N>
struct NameLayout {
  std::array<std::string_view, N> collections;
  std::array<std::string T::*, N> fields;

  std::vector<std::string> CollectionIds() const { return {collections.begin(), collections.end()}; }

  // Fields change only when the whole name parses.
  tlerror::Result<void> ParseInto(T& record, std::string_view name, const ParseOptions& opts) const {
    auto ids = internal::ParseName(name, collections, opts);
    if (!ids) return std::unexpected(ids.error());
    for (std::size_t i = 0; i < N; ++i) record.*fields[i] = std::move((*ids)[i]);
    return {};
  }

  std::string Format(const T& record) const {
    std::array<std::string_view, N> ids;
    for (std::size_t i = 0; i < N; ++i) ids[i] = record.*fields[i];
    return internal::FormatName(collections, ids);
  }
};

}  // namespace resource_name::internal

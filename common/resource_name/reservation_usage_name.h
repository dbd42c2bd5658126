#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/reservation_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/reservations/{ReservationId}/usages/{UsageId}
struct ReservationUsageName {
  std::string AccountId;
  std::string ReservationId;
  std::string UsageId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  ReservationName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const ReservationUsageName&, const ReservationUsageName&) = default;
};

}  // namespace resource_name

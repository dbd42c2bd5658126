#pragma once
// Display texts of the values that list tables, text output and messages show.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/timestamp.pb.h>

#include <string>

#include "gateway/status.pb.h"
#include "google/type/money.pb.h"

namespace format {

// Local date and time, "2006-01-02 15:04:05"; an absent timestamp is the epoch.
std::string Timestamp(const google::protobuf::Timestamp* ts);
std::string TimestampFromParts(int64_t seconds, int32_t nanos);

// "code=NOT_FOUND; message=..." or, for OK, the message alone. Messages longer than
// 32 bytes are cut to at most 32 bytes, at a character boundary, and get "...".
std::string Status(const gateway::Status& status);
std::string StatusFromParts(int code, const std::string& message);
// The name of a gateway.Code number, or the number when it has no name.
std::string CodeName(int code);

// The compact unit form (1h30m0s, 1.5s, 250ms); an absent duration is empty.
std::string Duration(const google::protobuf::Duration* d);
// Seconds and nanoseconds as one count of nanoseconds, clamped to 64 bits.
int64_t DurationNanos(int64_t seconds, int32_t nanos);

// "12.50 USD"; an absent amount is "0.00 ".
std::string Money(const google::type::Money* m);

// The value name of an enum number, or "<unknown enum: %d>".
std::string EnumToString(const google::protobuf::EnumDescriptor& e, int number);

// A float in its default form (shortest, %e form for large and small magnitudes),
// and with two decimals; non-finite values as NaN, +Inf, -Inf.
std::string FloatDefault(double v, bool is_float32);
std::string FloatFixed2(double v);

}  // namespace format

#pragma once
// Flag values: what a flag holds, how it is read from the command line and how it
// prints. The built-in kinds cover the flag types the commands use; commands with
// special rules implement Value themselves and register it with FlagSet::Var.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cli {

class Value {
 public:
  virtual ~Value() = default;
  // The current value in its command-line form (also the "(default ...)" of help).
  virtual std::string String() const = 0;
  // Reads one occurrence of the flag. The error text becomes the reason in
  // "invalid argument %q for %q flag: %v".
  virtual tlerror::Result<void> Set(std::string_view value) = 0;
  // The type name shown in help ("string", "int32", "duration", ...).
  virtual std::string Type() const = 0;
  // True for switches: a bare --flag means "true" and takes no argument.
  virtual bool IsBoolFlag() const { return false; }
};

// Values that hold a list, so completion and printers can read the items.
class SliceValue {
 public:
  virtual ~SliceValue() = default;
  virtual std::vector<std::string> GetSlice() const = 0;
  virtual tlerror::Result<void> Replace(const std::vector<std::string>& items) = 0;
  virtual tlerror::Result<void> Append(std::string_view item) = 0;
};

// Each built-in value writes through to a target variable, which it either owns or
// borrows (the FlagSet::...Var forms).
class StringValue : public Value {
 public:
  StringValue(std::string* target, std::string def);
  std::string String() const override { return *target_; }
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "string"; }
  std::string* target() const { return target_; }

 private:
  std::string* target_;
};

class BoolValue : public Value {
 public:
  BoolValue(bool* target, bool def);
  std::string String() const override { return *target_ ? "true" : "false"; }
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "bool"; }
  bool IsBoolFlag() const override { return true; }
  bool* target() const { return target_; }

 private:
  bool* target_;
};

// Integers read with base prefixes (0x, 0o, 0b, leading 0) and "_" separators.
template <typename T>
class IntValue : public Value {
 public:
  IntValue(T* target, T def, std::string type) : target_(target), type_(std::move(type)) { *target_ = def; }
  std::string String() const override { return std::to_string(*target_); }
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return type_; }
  T* target() const { return target_; }

 private:
  T* target_;
  std::string type_;
};

class Float64Value : public Value {
 public:
  Float64Value(double* target, double def);
  std::string String() const override;
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "float64"; }
  double* target() const { return target_; }

 private:
  double* target_;
};

class Float32Value : public Value {
 public:
  Float32Value(float* target, float def);
  std::string String() const override;
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "float32"; }
  float* target() const { return target_; }

 private:
  float* target_;
};

// Go-style durations: "1h30m", "90s", "1.5h".
class DurationValue : public Value {
 public:
  DurationValue(std::chrono::nanoseconds* target, std::chrono::nanoseconds def);
  std::string String() const override;
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "duration"; }
  std::chrono::nanoseconds* target() const { return target_; }

 private:
  std::chrono::nanoseconds* target_;
};

// Comma-separated items with CSV quoting ("a,\"b,c\""); the first occurrence
// replaces the default, later ones append. Prints as [a,b].
class StringSliceValue : public Value, public SliceValue {
 public:
  StringSliceValue(std::vector<std::string>* target, std::vector<std::string> def);
  std::string String() const override;
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "stringSlice"; }
  std::vector<std::string> GetSlice() const override { return *target_; }
  tlerror::Result<void> Replace(const std::vector<std::string>& items) override;
  tlerror::Result<void> Append(std::string_view item) override;
  std::vector<std::string>* target() const { return target_; }

 private:
  std::vector<std::string>* target_;
  bool changed_ = false;
};

// Every occurrence is one item, commas included.
class StringArrayValue : public Value, public SliceValue {
 public:
  StringArrayValue(std::vector<std::string>* target, std::vector<std::string> def);
  std::string String() const override;
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "stringArray"; }
  std::vector<std::string> GetSlice() const override { return *target_; }
  tlerror::Result<void> Replace(const std::vector<std::string>& items) override;
  tlerror::Result<void> Append(std::string_view item) override;
  std::vector<std::string>* target() const { return target_; }

 private:
  std::vector<std::string>* target_;
  bool changed_ = false;
};

// key=value pairs separated by commas ("a=1,b=2"); later occurrences add keys.
class StringToStringValue : public Value {
 public:
  StringToStringValue(std::map<std::string, std::string>* target, std::map<std::string, std::string> def);
  std::string String() const override;
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "stringToString"; }
  std::map<std::string, std::string>* target() const { return target_; }

 private:
  std::map<std::string, std::string>* target_;
  bool changed_ = false;
};

// One CSV record (the first line of text) as the slice values read it; errors
// read like "parse error on line 1, column 3: bare \" in non-quoted-field".
tlerror::Result<std::vector<std::string>> ReadCSVRecord(std::string_view text);
// One CSV record without its line end, quoting only the fields that need it.
std::string WriteCSVRecord(const std::vector<std::string>& fields);

}  // namespace cli

// Plain records read from BioStar 2: identifiers with names, user groups, Wiegand formats and event types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_path.h"

// An identifier with a name. In a user's custom fields IdId holds the field's id, Id its name and Name the
// user's value.
class TIdName {
 public:
  const std::string& IdId() const { return FIdId; }
  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  void setIdId(const std::string& v) { FIdId = v; }
  void setId(const std::string& v) { FId = v; }
  void setName(const std::string& v) { FName = v; }

  // Id = text of "id" and Name = text of "name", each when present.
  void Load(const jsonpath::Json& JV);

 private:
  std::string FIdId;
  std::string FId;
  std::string FName;
};

struct TUserGroups {
  std::vector<TIdName> userGroup;
  std::string message;
  std::string status_code;
};

// A user group with its place in the group tree (a top group is its own parent).
class T2UserGroup {
 public:
  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  const std::string& ParentId() const { return FParentId; }
  const std::string& ParentName() const { return FParentName; }
  int32_t Depth() const { return FDepth; }
  void setId(const std::string& v) { FId = v; }
  void setName(const std::string& v) { FName = v; }
  void setParentId(const std::string& v) { FParentId = v; }
  void setParentName(const std::string& v) { FParentName = v; }
  void setDepth(int32_t v) { FDepth = v; }

  void Load(const jsonpath::Json& JV);

 private:
  std::string FId;
  std::string FName;
  std::string FParentId;
  std::string FParentName;
  int32_t FDepth = 0;
};

struct T2UserGroups {
  std::vector<T2UserGroup> userGroup;
  std::string message;
  std::string status_code;
};

class TWiegandFormat {
 public:
  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  int32_t Length() const { return FLength; }
  void setId(const std::string& v) { FId = v; }
  void setName(const std::string& v) { FName = v; }
  void setDescription(const std::string& v) { FDescription = v; }
  void setLength(int32_t v) { FLength = v; }

  void Load(const jsonpath::Json& JV);

 private:
  std::string FId;
  std::string FName;
  std::string FDescription;
  int32_t FLength = 0;
};

struct TWiegandFormats {
  std::vector<TWiegandFormat> wiegandFormat;
  std::string message;
  std::string status_code;
};

class TEventType {
 public:
  int32_t Code() const { return FCode; }
  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  bool Alterable() const { return FAlterable; }
  bool EnableAlert() const { return FEnableAlert; }
  const std::string& MessageKey() const { return FMessageKey; }
  void setCode(int32_t v) { FCode = v; }
  void setName(const std::string& v) { FName = v; }
  void setDescription(const std::string& v) { FDescription = v; }
  void setAlterable(bool v) { FAlterable = v; }
  void setEnableAlert(bool v) { FEnableAlert = v; }
  void setMessageKey(const std::string& v) { FMessageKey = v; }

  // Walks the members in order: "code", "name", "description", "alterable", "enable_alert"; MessageKey is
  // never loaded.
  void Load(const jsonpath::Json& JV);

 private:
  int32_t FCode = 0;
  std::string FName;
  std::string FDescription;
  bool FAlterable = false;
  bool FEnableAlert = false;
  std::string FMessageKey;
};

struct TEventTypes {
  std::vector<TEventType> eventTypes;
  std::string message;
  std::string status_code;
};

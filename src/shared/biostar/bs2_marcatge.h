// TMarcatge: one BioStar 2 event (a punch when it carries a T&A key).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_path.h"
#include "shared/biostar/bs2_records.h"

class TMarcatge {
 public:
  int32_t Id() const { return FId; }
  int32_t Index() const { return FIndex; }
  const std::string& Datetime() const { return FDatetime; }          // ISO 8601 in UTC, as BioStar 2 sends it
  const std::string& DatetimeZone() const { return FDatetimeZone; }  // wall time at the device + offset
  const std::string& ServerDatetime() const { return FServerDatetime; }
  const std::string& TType() const { return FType; }
  const std::string& Level() const { return FLevel; }
  int32_t TnaKey() const { return FTnaKey; }
  const std::string& Hint() const { return FHint; }
  void setId(int32_t v) { FId = v; }
  void setIndex(int32_t v) { FIndex = v; }
  void setDatetime(const std::string& v) { FDatetime = v; }
  void setDatetimeZone(const std::string& v) { FDatetimeZone = v; }
  void setServerDatetime(const std::string& v) { FServerDatetime = v; }
  void setTType(const std::string& v) { FType = v; }
  void setLevel(const std::string& v) { FLevel = v; }
  void setTnaKey(int32_t v) { FTnaKey = v; }
  void setHint(const std::string& v) { FHint = v; }

  TIdName Device;
  TIdName Door;
  TEventType EventType;
  TIdName User;  // Id = the user's "user_id"
  TIdName UserGroup;

  // Fills id, server_datetime, datetime, DatetimeZone, tna_key, hint, user, user group and device, in that
  // order; "id", "datetime", "server_datetime" and "hint" are required (the record is then partly filled).
  void Load(const jsonpath::Json& JV);

  // The event's local wall time at the device with its UTC offset ("2025-07-01T08:00:00.000+02:00"), from
  // "timezone.hour", "timezone.half", "timezone.negative" and "is_dst"; the machine's local rendering of
  // "datetime" when a member is missing or unreadable or the device name contains "[OLD]".
  static std::string GetDatetimeZone(const jsonpath::Json& JV);

  // The later of Datetime and t_datetime (Datetime when t_datetime is empty or either cannot be read).
  std::string DatetimeBigger(const std::string& t_datetime) const;

 private:
  int32_t FId = 0;
  int32_t FIndex = 0;
  std::string FDatetime;
  std::string FDatetimeZone;
  std::string FServerDatetime;
  std::string FType;
  std::string FLevel;
  int32_t FTnaKey = 0;
  std::string FHint;
};

using TMarcatges = std::vector<TMarcatge>;

// TEndpoint: the Skello clock calls (clock-in, clock-out, break) on the clock resource "endpoint_clocks".
#pragma once

#include <string>

class TDM_apiSKELLO;

class TEndpoint {
 public:
  // Opens a shift at _dh. Out: _id = the new clock id ("data.id"), _break = its breaks ("data.breaks").
  // On failure the in-out parameters are unchanged. An answer without a usable id (a non-empty text or a
  // whole number) and breaks (an array) fails with TDM_apiSKELLO::NoAnswer: the punch is kept.
  static void ClockIn(TDM_apiSKELLO& api, int _account, const std::string& _dh, const std::string& _shop_id,
                      const std::string& _user_id, std::string& _id, std::string& _break);
  // Closes shift _id at _dh; an open last break is closed at _dh too (_forced_break = true).
  // Out on success: _id = "", _break = "[]". On failure _id is unchanged, _break/_forced_break are set.
  // A 2xx answer that is not JSON (a maintenance page) fails with TDM_apiSKELLO::NoAnswer.
  static void ClockOut(TDM_apiSKELLO& api, int _account, const std::string& _dh, std::string& _id,
                       std::string& _break, bool& _forced_break);
  // Opens a break at _dh, or closes the open last one. Out: _break = the breaks Skello answers; an answer
  // without them (an array) fails with TDM_apiSKELLO::NoAnswer.
  static void ClockBreak(TDM_apiSKELLO& api, int _account, const std::string& _dh, std::string& _id,
                         std::string& _break);

  // The breaks a clock-out at _dh sends: an open last break closed at _dh (_forced_break = true then).
  // The breaks a break call at _dh sends: the open last break closed, or a new one opened. Both fail when
  // _break is not a JSON array.
  static std::string BreaksAtClockOut(const std::string& _break, const std::string& _dh, bool& _forced_break);
  static std::string BreaksAtBreak(const std::string& _break, const std::string& _dh);

  // The request bodies, as sent (every text value JSON-escaped).
  static std::string ClockInBody(const std::string& _dh, const std::string& _shop_id,
                                 const std::string& _user_id);
  static std::string ClockOutBody(const std::string& _dh, const std::string& breaks_json);
  static std::string ClockBreakBody(const std::string& breaks_json);
};

// TResponse: the status block of a BioStar 2 answer, filled by every status-reporting call of TDM_BS2API.
#pragma once

#include <string>

struct TResponse {
  bool ok = false;     // the "Response" block's "code" is "0"
  bool ta_ok = false;  // reserved for the T&A API; cleared by every status read
  std::string code;    // written only when the answer carries it (not cleared first)
  std::string message;
  std::string endpoint;  // request trace of addUser when asked: "POST " + URL + "\r\n" + body
};

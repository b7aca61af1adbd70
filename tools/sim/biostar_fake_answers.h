// Answer helpers of the fake BioStar 2 server: the "Response" block, refusals, request bodies.
#pragma once

#include <httplib.h>

#include <stdexcept>
#include <string>

#include "tools/sim/biostar_site.h"

namespace sim::bs2fake {

// A refusal of the server: an HTTP status with a non-zero "Response" code.
struct Refusal : std::runtime_error {
  Refusal(int status_, std::string code_, const std::string& message)
      : std::runtime_error(message), status(status_), code(std::move(code_)) {}
  int status;
  std::string code;
};

// The body with its "Response" block appended: {"code": code, "link": …, "message": message}.
inline void reply(httplib::Response& res, Json body, int status = 200, const std::string& code = "0",
                  const std::string& message = "Success") {
  if (!body.is_object()) body = Json::object();
  body["Response"] = {
      {"code", code}, {"link", "https://support.example.invalid/biostar"}, {"message", message}};
  res.status = status;
  res.set_content(body.dump(), "application/json;charset=UTF-8");
}

inline Json bodyJson(const httplib::Request& req) {
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw Refusal(400, "10", "The request body is not a JSON object.");
  return body;
}

// The object member `name` of `parent`; a refusal naming it when it is missing or not an object.
inline const Json& objectMember(const Json& parent, const char* name) {
  auto it = parent.find(name);
  if (it == parent.end() || !it->is_object())
    throw Refusal(400, "10", std::string("\"") + name + "\" is missing.");
  return *it;
}

inline Json collection(const Json& rows, size_t total) {
  return {{"total", std::to_string(total)}, {"rows", rows}};
}

}  // namespace sim::bs2fake

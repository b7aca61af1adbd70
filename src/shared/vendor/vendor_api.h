// TDM_apiMorvaneKeepAlive: client of the vendor service (keep-alive, e-mail relay, remote requests,
// variables, latest version). Every call is a basic-authenticated POST of a JSON body.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/iso_time.h"

namespace http {
class Client;
struct Limits;
}  // namespace http

class TDM_apiMorvaneKeepAlive {
 public:
  // Attaches the basic authentication at once when the application identity is already fixed,
  // otherwise at the first call.
  TDM_apiMorvaneKeepAlive();
  ~TDM_apiMorvaneKeepAlive();
  TDM_apiMorvaneKeepAlive(const TDM_apiMorvaneKeepAlive&) = delete;
  TDM_apiMorvaneKeepAlive& operator=(const TDM_apiMorvaneKeepAlive&) = delete;

  // The bounds of every request: time-outs and the largest answer accepted (see vendor_api.cpp).
  static http::Limits DefaultLimits();
  void setLimits(const http::Limits& limits);

  // Reads vendor-service-user / vendor-service-password (scrambled) and attaches them.
  // Failure: "ERROR BasicAuth:" + message.
  void BasicAuth();

  // POST of body to vendor-service-url + path; fails with status + ": " + message when "result" is false,
  // with "HTTPProtocolError = " + body on an HTTP error status. Returns the answer document.
  nlohmann::ordered_json PostToService(const std::string& method, const std::string& path,
                                       const std::string& body);

  // Short form: "/aplicacio_client/keep_alive"; the answer as compact JSON text.
  std::string KeepAlive(const std::string& _id_license, const std::string& _aplicacio,
                        isotime::TimePoint _next_dh);
  // Version form: the full form with no contacts and no info; the answer is dropped.
  void KeepAlive(const std::string& _id_license, const std::string& _aplicacio, const std::string& _versio,
                 isotime::TimePoint _next_dh);
  // Full form: "/aplicacio_client/keep_alive_i_versio_2" with "versio" = _versio + " (x64)", "info" in Base64
  // and "email_contact" when _send_email_if_service_not_working is not empty; the answer as compact JSON
  // text.
  std::string KeepAlive(const std::string& _id_license, const std::string& _aplicacio,
                        const std::string& _versio, const std::string& _send_email_if_service_not_working,
                        isotime::TimePoint _next_dh, const std::string& _info);
  std::string KeepAliveAplicacio(const std::string& _id_license, const std::string& _aplicacio,
                                 const std::string& _info);

  // Fetches the pending remote requests and, when _path_logs (ending with "/") is not empty, carries them
  // out:
  // "[LOG" members e-mail log files of that folder, "[EVT" members are stored in "gestio_peticions__EVENTS".
  // Returns the answer as compact JSON text. Failure: "ERROR on \"Gestionar Peticions\"=" + message.
  std::string GestionarPeticions(const std::string& _id_license, const std::string& _aplicacio,
                                 const std::string& _path_logs);
  // Queues remote requests (_peticions, a JSON object text) for a client; returns the body that was sent.
  // With an empty _id_client the client is named by _nif.
  std::string AfegirPeticions(const std::string& _id_client, const std::string& _aplicacio,
                              const std::string& _peticions, const std::string& _nif);

  std::string VariableRead(const std::string& _id_license, const std::string& _aplicacio,
                           const std::string& _name, std::string& _value);
  // A failure (also a value that is not a whole number) gives resultat_si_error as the value, or raises
  // when resultat_si_error is empty.
  std::string VariableRead(const std::string& _id_license, const std::string& _aplicacio,
                           const std::string& _name, int32_t& _value, const std::string& resultat_si_error);
  std::string VariableWrite(const std::string& _id_license, const std::string& _aplicacio,
                            const std::string& _name, const std::string& _value);

  // E-mail to the installation's contact ("/send_email_to_aplicacio_client").
  bool SendEmail(const std::string& _id_license, const std::string& _aplicacio, const std::string& _subject,
                 const std::string& _body, std::string& error);
  // E-mail to addresses ("/send_email"); _emails as written in the settings (";" between addresses).
  // Failure: "ERROR POST-> apiMorvaneKeepAlive.send_email:" + message + CR LF + URL + CR LF + body.
  bool SendEmail(const std::string& _emails, const std::string& _subject, const std::string& _body,
                 std::string& error);

  // _version = the configuration value "version"; _actualitzacio = the release text of the latest version.
  bool UltimaVersio(const std::string& _aplicacio, std::string& _version, std::string& _actualitzacio);

  // E-mails one log file to the addresses after the first "]" of request_name. A file that does not exist,
  // and a name that is not a file name ("", ".", ".."), are reported in the mail instead.
  // Failure: "ERROR on \"Get Log File and Send eMail\"=" + message.
  void SendLogFile(const std::string& request_name, const std::string& file_path);

  // A date-time in local time with milliseconds and the local offset ("Z" when the offset is zero).
  static std::string DateTimeText(isotime::TimePoint t);

 private:
  void ensureAuth();
  std::string serviceUrl() const;
  std::string scrub(std::string text) const;
  void handleRequests(const nlohmann::ordered_json& requests, const std::string& path_logs);

  std::unique_ptr<http::Client> client_;
  bool auth_attached_ = false;
  std::string user_;
  std::string password_;
  std::string running_license_;  // _id_license of the running GestionarPeticions
};

// Remote requests of the vendor service: fetching and carrying them out, queuing answers, log-file e-mails.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"

using jsonpath::jsonEscape;

namespace {

// The text after the last "\" or "/" of a requested name: only files directly inside the log folder.
std::string lastPathComponent(const std::string& name) {
  // A request for "..\x\app.log" comes down to "app.log", so the folder parts of a remote name
  // never reach the path that is opened. A name that ends with a separator gives an empty text,
  // which isFileName() refuses later.
  const auto pos = name.find_last_of("\\/");
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

// Refuses what lastPathComponent() can leave that names no file: nothing at all, the folder itself
// or its parent.
bool isFileName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

// The lines of a text file, without their line breaks.
std::vector<std::string> fileLines(const std::string& path) {
  // Binary mode leaves the bytes as they are on Windows, where text mode would also end the read
  // at a Ctrl-Z byte. The price is that the CR of a CR LF has to be dropped by hand below.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read \"" + path + "\"");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Gives the lines to mail: the content of the file, or a single line that says why there is none.
// Only a file that exists but cannot be opened raises, from fileLines().
std::vector<std::string> logFileLines(const std::string& file_path) {
  const auto name = lastPathComponent(file_path);
  if (!isFileName(name)) {
    return {"File \"" + file_path + "\" refused: \"" + name + "\" is not a file name of the log folder"};
  }
  std::error_code ec;
  // The error_code form reports a path that cannot be examined as "not found" instead of raising;
  // a folder of that name ends here too.
  if (!std::filesystem::is_regular_file(file_path, ec)) return {"File \"" + file_path + "\" not found"};
  return fileLines(file_path);
}

}  // namespace

std::string TDM_apiMorvaneKeepAlive::GestionarPeticions(const std::string& _id_license,
                                                        const std::string& _aplicacio,
                                                        const std::string& _path_logs) {
  try {
    // Has to be set before the requests are carried out, because SendLogFile() takes the licence
    // for the mail subject from this member and not from a parameter.
    running_license_ = _id_license;
    const auto answer = PostToService("POST", "/gestionar_peticions",
                                      "{\"id_license\":\"" + jsonEscape(_id_license) + "\"" +
                                          ",\"aplicacio\":\"" + jsonEscape(_aplicacio) + "\"" + "}");
    // Taken from the whole answer, so the returned text still holds "peticions" in Base64, whether
    // or not the requests are carried out.
    const auto text = jsonpath::dump(answer);
    const auto peticions = jsonpath::getTextOr(answer, "peticions", "");
    if (!_path_logs.empty() && !peticions.empty()) {
      const auto requests = jsonpath::parse(textcodec::base64Decode(peticions));
      // handleRequests() reads the member names, which only an object has.
      if (!requests.is_object()) throw std::runtime_error("the requests are not a JSON object");
      handleRequests(requests, _path_logs);
    }
    return text;
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR on \"Gestionar Peticions\"=" + std::string(e.what()));
  }
}

void TDM_apiMorvaneKeepAlive::handleRequests(const nlohmann::ordered_json& requests,
                                             const std::string& path_logs) {
  // The ordered document keeps the members as they were sent, so requests run in that order. The
  // first one that fails ends the loop, and those after it are not carried out.
  for (auto it = requests.begin(); it != requests.end(); ++it) {
    const std::string& name = it.key();
    // The mark may stand anywhere in the name and has no closing bracket, so "[LOG]" and "[LOG2]"
    // both match. It is tested before "[EVT"; a name with neither mark is passed over without an
    // error.
    if (name.find("[LOG") != std::string::npos) {
      std::vector<std::string> files;
      // The value may be one file name or an array of them; both become a list, and each file goes
      // out in a mail of its own.
      if (it.value().is_array()) {
        for (const auto& element : it.value()) files.push_back(jsonpath::text(element));
      } else {
        files.push_back(jsonpath::text(it.value()));
      }
      for (const auto& file : files) {
        try {
          SendLogFile(name, path_logs + lastPathComponent(file));
        } catch (const std::exception& e) {
          throw std::runtime_error("LOG: " + std::string(e.what()));
        }
      }
    } else if (name.find("[EVT") != std::string::npos) {
      // The member's name only selects this branch: the decoded text goes to the same setting
      // whatever else the name holds.
      TAPIRegistry::SetString(appIdentity().config_folder, settings::gestio_peticions_EVENTS,
                              textcodec::base64Decode(jsonpath::text(it.value())));
    }
  }
}

void TDM_apiMorvaneKeepAlive::SendLogFile(const std::string& request_name, const std::string& file_path) {
  try {
    std::string body = "<p>";
    // The lines hold outside text (names, answers): escaped, so that they cannot add markup to the mail.
    for (const auto& line : logFileLines(file_path)) body += textcodec::htmlEscape(line) + "<br>";
    body += "</p>";
    // The request name carries the recipients: "[LOG]X;Y" gives "X;Y". Without a "]" the address
    // list is empty.
    const auto bracket = request_name.find(']');
    const auto addresses = bracket == std::string::npos ? std::string() : request_name.substr(bracket + 1);
    const auto subject = running_license_ + " (Logfile= " + file_path + ")";
    std::string error;
    SendEmail(addresses, subject, body, error);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR on \"Get Log File and Send eMail\"=" + std::string(e.what()));
  }
}

std::string TDM_apiMorvaneKeepAlive::AfegirPeticions(const std::string& _id_client,
                                                     const std::string& _aplicacio,
                                                     const std::string& _peticions, const std::string& _nif) {
  try {
    // The client is named by one member only: a given _id_client wins and _nif is then not sent.
    const std::string first = _id_client.empty() ? "{\"nif\":\"" + jsonEscape(_nif) + "\""
                                                 : "{\"id_client\":\"" + jsonEscape(_id_client) + "\"";
    // Base64 text has no character that JSON would need escaped, so the requests go in without
    // jsonEscape(). GestionarPeticions() decodes its "peticions" member in the same way.
    const std::string body = first + ",\"aplicacio\":\"" + jsonEscape(_aplicacio) + "\"" +
                             ",\"peticions\":\"" + textcodec::base64Encode(_peticions) + "\"" + "}";
    PostToService("POST", "/afegir_peticions", body);
    return body;
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR on \"Afegir Peticions\"=" + std::string(e.what()));
  }
}

// TDM_Comuns: the installation's client identifier and the installation info text sent with keep-alives.
#pragma once

#include <string>

class TDM_Comuns {
 public:
  // The client identifier ("id_license" of the vendor protocol); empty until ClientId is first asked.
  std::string id_license;

  // id_license; while it is empty, (re)reads the configuration value "client-id" first.
  const std::string& ClientId();
  // The installation info text built from the figures of the configuration folder. It is not always valid
  // JSON (absent figures leave empty places); the vendor service receives it as it is.
  // A configuration folder that cannot be opened raises; any other failure gives {"error":"<message>"}.
  std::string Info() const;
};

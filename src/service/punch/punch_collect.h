// The collection of the punch job: the user check, the group-and-device filter, the device descriptions for
// the installation info, and the queueing of the new events of the selected devices.
#pragma once

#include <stdexcept>
#include <string>

class TAPIRegistry;
class TBS2_TemplateService_Service;
class TDM_BS2API;
class TDevice;
struct TDevices;

// The user check could not be answered (no answer from BioStar 2, an HTTP error other than the "user
// unknown" answer, an answer that is not JSON). The event must be read again later.
class UserCheckUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The BioStar 2 user's details when BioStar 2 knows the user.
struct TUserCheck {
  std::string name;
  std::string email;
  std::string user_group_id;
  std::string user_title;
};

// True and the user's details when BioStar 2 answers with the user; false when it answers the user is
// unknown. Failures raise UserCheckUnavailable, "Error on UserExist: " + message: the request got no
// answer, or an answer that cannot be read as a user (members of the wrong types); the event must be read
// again. LoginRefused (the session expired and BioStar 2 refused the new login) passes unchanged.
bool UserExist(TDM_BS2API& api, const std::string& user_id, TUserCheck& user);

// Punches of the group's users at the device count ("userGroup_" + group + "_" + device; false when
// missing or not a boolean).
bool UserGroup_Device_Seleccionat(const TAPIRegistry& reg, const std::string& device_id,
                                  const std::string& user_group_id);

// The JSON description of a device for the installation info ("ta" 1 when selected for punches).
std::string DeviceDescription(const TAPIRegistry& reg, const TDevice& d, bool selected);

// What the collection hands on to the events export: the T&A event-type list and the selected devices,
// each quoted and comma-separated. Both stay empty when the run ends before building them.
struct TPunchLists {
  std::string event_types;
  std::string devices;
};

// Writes the device descriptions and the two device totals, and queues the new events of every selected
// device, moving each device's read mark. A failure raises and skips the devices
// after it; the lists are filled as far as the devices were walked.
void CollectPunches(TBS2_TemplateService_Service& service, TAPIRegistry& reg, const TDevices& devices,
                    TPunchLists& lists);

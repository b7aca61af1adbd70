// The index of every value of the configuration folder: names, name builders, types and meanings.
// Every value name used by the programs comes from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class ValueType { Text, Integer, Boolean, Binary };

struct SettingInfo {
  std::string_view name;  // a name, or a pattern with <n>, <dev>, <code>, <group>, <J>, <i>
  ValueType type;
  bool scrambled;                // stored with TCrypt (a secret: never shown in the clear)
  std::string_view when_absent;  // what a reader does when the value is absent
  std::string_view written_by;
  std::string_view read_by;
  std::string_view meaning;
};

// The whole index, grouped as below: installation, BioStar 2 connection, Skello accounts, jobs, options,
// devices and user groups, the jobs' figures, remote requests, the settings program's window state.
const std::vector<SettingInfo>& all();
// The entry whose name or pattern matches `name` (case-insensitive); nullptr when none does.
const SettingInfo* find(std::string_view name);
bool isScrambled(std::string_view name);

// ---- Installation values
inline const std::string client_id = "client-id";
inline const std::string vendor_service_url = "vendor-service-url";
inline const std::string vendor_service_user = "vendor-service-user";
inline const std::string vendor_service_password = "vendor-service-password";
inline const std::string endpoint_jwt_token = "endpoint_jwt_token";
inline const std::string endpoint_clocks = "endpoint_clocks";
inline const std::string endpoint_employees = "endpoint_employees";
inline const std::string endpoint_organisations = "endpoint_organisations";
inline const std::string event_type_punches = "event_type_punches";
inline const std::string event_export_path = "event_export_path";
inline const std::string help = "help";
inline const std::string version = "version";

// ---- Connection to BioStar 2
inline const std::string bs2_api_protocol = "bs2-api-protocol";
inline const std::string bs2_api_ip = "bs2-api-ip";
inline const std::string bs2_api_port = "bs2-api-port";
inline const std::string bs2_api_ta_port = "bs2-api-ta-port";
inline const std::string bs2_api_url = "bs2-api-url";
inline const std::string bs2_api_ta_url = "bs2-api-ta-url";
inline const std::string bs2_userid = "bs2-userid";
inline const std::string bs2_password = "bs2-password";
inline const std::string bs2_api_ca_file = "bs2-api-ca-file";
inline const std::string bs2_api_tls_no_verify = "bs2-api-tls-no-verify";

// ---- Skello accounts (n = 1, 2, ...)
std::string skelloApiName(int n);         // "skello-api-name-" + n
std::string skelloApiUrl(int n);          // "skello-api-url-" + n
std::string skelloApiKey(int n);          // "skello-api-key-" + n (scrambled)
std::string skelloApiAccessToken(int n);  // "skello-api-access-token-" + n (scrambled)
std::string skelloIdToBiostar(int n);     // "skello_id_to_biostar_" + n
std::string skelloFieldTitle(int n);      // "skello_field_title_" + n
std::string skelloCsnCard(int n);         // "skello_csn_card_" + n
std::string infoShopIds(int n);           // "info_shop_ids_" + n
std::string infoNumAccountsOf(int n);     // "info_num_accounts_" + n

// ---- Jobs (J = "refresh-punch" or "refresh-users")
inline const std::string job_refresh_punch = "refresh-punch";
inline const std::string job_refresh_users = "refresh-users";
std::string jobStartTime(std::string_view job);    // J + "-timer-periodically-start-time"
std::string jobRepetitions(std::string_view job);  // J + "-timer-periodically-repetitions"
std::string jobDescripcio(std::string_view job);   // J + "-timer-periodically-descripcio"
std::string jobNext(std::string_view job);         // J + "-timer-periodically-next"

// ---- Options (each with its default beside it: what the options page shows and stores when the value is
// absent, and what the service uses then)
inline const std::string CB_autodefine_in = "CB_autodefine_in";
inline constexpr bool CB_autodefine_in_default = false;
inline const std::string E_autodefine_in_worktime_hours = "E_autodefine_in_worktime_hours";
inline const std::string E_autodefine_in_worktime_hours_default = "12";
inline const std::string CB_autodefine_out = "CB_autodefine_out";
inline constexpr bool CB_autodefine_out_default = false;
inline const std::string E_autodefine_out_worktime_hours = "E_autodefine_out_worktime_hours";
inline const std::string E_autodefine_out_worktime_hours_default = "12";
inline const std::string CB_add_users_from_skello_to_biostar = "CB_add_users_from_skello_to_biostar";
inline constexpr bool CB_add_users_from_skello_to_biostar_default = true;
inline const std::string CB_delete_user_if_terminated_date = "CB_delete_user_if_terminated_date";
inline constexpr int CB_delete_user_if_terminated_date_default = 1;  // delete
inline const std::string CB_update_name_from_skello_to_biostar = "CB_update_name_from_skello_to_biostar";
inline constexpr bool CB_update_name_from_skello_to_biostar_default = true;
inline const std::string CB_update_email_from_skello_to_biostar = "CB_update_email_from_skello_to_biostar";
inline constexpr bool CB_update_email_from_skello_to_biostar_default = false;
inline const std::string CB_update_phone_from_skello_to_biostar = "CB_update_phone_from_skello_to_biostar";
inline constexpr bool CB_update_phone_from_skello_to_biostar_default = false;
inline const std::string CB_use_debug_info_in_log_file = "CB_use_debug_info_in_log_file";
inline constexpr bool CB_use_debug_info_in_log_file_default = false;
inline const std::string CB_enable_multi_account = "CB_enable_multi_account";
inline constexpr bool CB_enable_multi_account_default = false;
inline const std::string CB_enable_multi_account_id = "CB_enable_multi_account_id";
inline const std::string CB_send_email_on_service_not_working = "CB_send_email_on_service_not_working";
inline constexpr bool CB_send_email_on_service_not_working_default = false;
inline const std::string E_send_email_on_service_not_working = "E_send_email_on_service_not_working";
inline const std::string CB_send_email_on_forced_attendance = "CB_send_email_on_forced_attendance";
inline constexpr bool CB_send_email_on_forced_attendance_default = false;
inline const std::string E_send_email_on_forced_attendance = "E_send_email_on_forced_attendance";
inline const std::string CB_send_email_on_clock_not_sent = "CB_send_email_on_clock_not_sent";
inline constexpr bool CB_send_email_on_clock_not_sent_default = false;
inline const std::string E_send_email_on_clock_not_sent = "E_send_email_on_clock_not_sent";
inline const std::string CB_log_files_storage_duration_days = "CB_log_files_storage_duration_days";
inline constexpr bool CB_log_files_storage_duration_days_default = true;
inline const std::string E_log_files_storage_duration_days = "E_log_files_storage_duration_days";
inline const std::string E_log_files_storage_duration_days_default = "60";
// Runs in a row a queued punch may fail before it is set aside (integer; 3 when missing or below 1).
inline const std::string E_punch_set_aside_runs = "E_punch_set_aside_runs";
inline constexpr int default_punch_set_aside_runs = 3;

// ---- Devices and user groups
std::string deviceSelected(std::string_view dev);                    // "device_" + dev
std::string deviceUltimLlegit(std::string_view dev);                 // dev + "_ultim_llegit"
std::string tnaKeyUrl(std::string_view dev, std::string_view code);  // dev + "_tnakey_" + code + "_url"
std::string tnaKeyId(std::string_view dev, std::string_view code);   // dev + "_tnakey_" + code + "_id"
std::string tnaKeyLocationId(std::string_view dev, std::string_view code);  // ... + "_location_id"
std::string userGroupDevice(std::string_view group,
                            std::string_view dev);  // "userGroup_" + group + "_" + dev
std::string userGroup(std::string_view group);      // "userGroup_" + group
inline const std::string default_ultim_llegit = "2020-01-01T00:00:00.000+00:00";

// ---- Figures written by the jobs
inline const std::string info_biostar_version = "info_biostar_version";
inline const std::string info_num_devices = "info_num_devices";
inline const std::string info_num_ta_devices = "info_num_ta_devices";
std::string infoNumDevicesOf(int i);  // "info_num_devices_" + i
inline const std::string info_num_accounts = "info_num_accounts";
inline const std::string info_skello_users = "info_skello_users";

// ---- Remote requests
inline const std::string gestio_peticions_EVENTS = "gestio_peticions__EVENTS";

// ---- Settings program window state
inline const std::string Left = "Left";
inline const std::string Top = "Top";
inline const std::string Width = "Width";
inline const std::string Height = "Height";
inline const std::string WindowState = "WindowState";
inline const std::string FDevSCT_Width = "FDevSCT.Width";
inline const std::string FDevSCT_Height = "FDevSCT.Height";
inline const std::string FStartDate_Width = "FStartDate.Width";
inline const std::string FStartDate_Height = "FStartDate.Height";
inline const std::string language = "language";

// ---- The service's own key (folder = service_name)
inline const std::string service_Description = "Description";
inline const std::string service_ImagePath = "ImagePath";

}  // namespace settings

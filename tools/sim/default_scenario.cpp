// The built-in scenario of bs2-sim: a restaurant group with a Barcelona site (entrance and kitchen devices,
// UTC+1) and a Las Palmas shop (UTC+0), each its own Skello account. Some Skello employees are already
// BioStar 2 users (one with another name, one without a card, one with another title), some are new, one's
// contract has ended; visitors and contractors exist only in BioStar 2.
#include "tools/sim/scenario.h"

namespace sim {

// Hands out the built-in scenario as raw JSON text and parses nothing, so a slip in the text shows
// only when a caller reads it. The string is built on the first call and kept until the program
// ends. The language makes that first build happen once even when several threads call together.
const std::string& defaultScenarioText() {
  // The raw literal runs to the closing mark with the json tag, so quotes need no escaping, but a
  // C++ comment put inside would become part of the data. Entries refer to each other by value: a
  // device key's shop "101" is shopId 101 of an account, a device's "accounts" entry is an account
  // name, and a user's "Account" is a custom field's name, not its id. Group parent "1" is not
  // listed because the simulated site creates that top group itself. Change both ends of such a
  // pair together.
  static const std::string text = R"json({
  "name": "default",
  "biostar": {
    "login": "admin",
    "password": "admin123",
    "version": "2.9.6.17",
    "user_groups": [
      {"id": "1002", "name": "Staff Barcelona", "parent": "1"},
      {"id": "1003", "name": "Kitchen", "parent": "1002"},
      {"id": "1004", "name": "Dining room", "parent": "1002"},
      {"id": "1005", "name": "Visitors", "parent": "1"},
      {"id": "1006", "name": "Staff Las Palmas", "parent": "1"}
    ],
    "custom_fields": [
      {"id": "1", "name": "Account"},
      {"id": "2", "name": "Locker"}
    ],
    "devices": [
      {"id": "541530887", "name": "BioStation 2 Entrance", "type": "BioStation 2", "type_id": "10",
       "ip": "192.168.10.21", "tz_hour": 1, "dst": "eu",
       "keys": [{"label": "In", "action": "in", "shop": "101"},
                {"label": "Out", "action": "out"},
                {"label": "Break", "action": "break"},
                {"label": "In/Out", "action": "io", "shop": "101"}],
       "user_groups": ["1", "1002", "1003", "1004"], "accounts": ["Barcelona"]},
      {"id": "546832455", "name": "FaceStation 2 Kitchen", "type": "FaceStation 2", "type_id": "14",
       "ip": "192.168.10.22", "tz_hour": 1, "dst": "eu",
       "keys": [{"label": "In", "action": "in", "shop": "102"},
                {"label": "Out", "action": "out"},
                {"label": "Break", "action": "break"}],
       "user_groups": ["1", "1003"], "accounts": ["Barcelona"]},
      {"id": "547001203", "name": "BioEntry W2 Las Palmas", "type": "BioEntry W2", "type_id": "12",
       "ip": "192.168.20.31", "tz_hour": 0, "dst": "eu",
       "keys": [{"label": "Entrada", "action": "in", "shop": "201"},
                {"label": "Salida", "action": "out"},
                {"label": "Pausa", "action": "break"}],
       "user_groups": ["1", "1006"], "accounts": ["Canarias"]}
    ],
    "users": [
      {"user_id": "1", "name": "Administrator", "group": "1", "has_password": true},
      {"user_id": "101", "name": "Anna Puig", "group": "1003", "email": "anna.puig@example.com",
       "title": "Cook", "fingerprints": 2, "cards": ["3523117591"], "custom_fields": {"Account": "Barcelona"}},
      {"user_id": "102", "name": "Marc Vidal", "group": "1004", "email": "marc.vidal@example.com",
       "title": "Waiter", "cards": ["3523117592"], "custom_fields": {"Account": "Barcelona"}},
      {"user_id": "104", "name": "Pau Martí", "group": "1004", "email": "pau.marti@example.com",
       "title": "Waiter", "faces": 1, "custom_fields": {"Account": "Barcelona"}},
      {"user_id": "105", "name": "Núria Camps", "group": "1003", "email": "nuria.camps@example.com",
       "title": "Kitchen porter", "cards": ["3523117595"], "custom_fields": {"Account": "Barcelona"}},
      {"user_id": "201", "name": "Carmen Rodríguez", "group": "1006", "email": "carmen.rodriguez@example.com",
       "title": "Cashier", "cards": ["3523200201"], "custom_fields": {"Account": "Canarias"}},
      {"user_id": "202", "name": "José Santana", "group": "1006", "email": "jose.santana@example.com",
       "title": "Shop assistant", "cards": ["3523200202"], "custom_fields": {"Account": "Canarias"}},
      {"user_id": "900", "name": "Visitor badge 1", "group": "1005", "cards": ["3523999001"]},
      {"user_id": "901", "name": "Cleaning contractor", "group": "1005", "pin": "pin-901"}
    ],
    "cards": [
      {"card_id": "3523117600"}
    ]
  },
  "skello": {
    "page_size": 4,
    "accounts": [
      {"name": "Barcelona", "organisation": "org-bcn", "api_key": "sk-bcn-7d41c9e2",
       "id_to_biostar": "id", "title_field": "jobTitle", "csn_card_field": "badgeNumber",
       "shops": [{"shopId": 101, "name": "Barcelona Born"}, {"shopId": 102, "name": "Barcelona Kitchen"}],
       "employees": [
         {"id": 101, "first_name": "Anna", "last_name": "Puig", "email": "anna.puig@example.com",
          "phone": "+34 600 111 222", "title": "Cook", "csn": "3523117591",
          "contracts": [{"start": "2021-03-01T00:00:00.000Z"}]},
         {"id": 102, "first_name": "Marc", "last_name": "Vidal Roca", "email": "marc.vidal@example.com",
          "phone": "+34 600 111 333", "title": "Waiter", "csn": "3523117592",
          "contracts": [{"start": "2022-06-15T00:00:00.000Z"}]},
         {"id": 103, "first_name": "Laia", "last_name": "Soler", "email": "laia.soler@example.com",
          "phone": "+34 600 111 444", "title": "Cook", "csn": "3523117603",
          "contracts": [{"start": "2025-01-07T00:00:00.000Z"}]},
         {"id": 104, "first_name": "Pau", "last_name": "Martí", "email": "pau.marti@example.com",
          "phone": "+34 600 111 555", "title": "Waiter", "csn": "3523117604",
          "contracts": [{"start": "2023-09-01T00:00:00.000Z", "end": "2024-08-31T23:59:59.000Z"},
                        {"start": "2024-09-01T00:00:00.000Z"}]},
         {"id": 105, "first_name": "Núria", "last_name": "Camps", "email": "nuria.camps@example.com",
          "title": "Kitchen porter", "csn": "3523117595",
          "contracts": [{"start": "2022-01-10T00:00:00.000Z", "end": "2024-12-31T23:59:59.000Z"}]},
         {"id": 106, "first_name": "Jordi", "last_name": "Ferrer", "email": "jordi.ferrer@example.com",
          "title": "Barman", "csn": "3523117606",
          "contracts": [{"start": "2024-04-02T00:00:00.000Z", "trial_end": "2034-04-01T23:59:59.000Z"}]},
         {"id": 107, "first_name": "Marta", "last_name": "Roig", "email": "marta.roig@example.com",
          "title": "Sous-chef", "csn": "3523117607",
          "contracts": [{"start": "2025-03-01T00:00:00.000Z"}]}
       ]},
      {"name": "Canarias", "organisation": "org-lpa", "api_key": "sk-lpa-5b08f3aa",
       "id_to_biostar": "id", "title_field": "jobTitle", "csn_card_field": "badgeNumber",
       "shops": [{"shopId": 201, "name": "Las Palmas Triana"}],
       "employees": [
         {"id": 201, "first_name": "Carmen", "last_name": "Rodríguez", "email": "carmen.rodriguez@example.com",
          "title": "Shop manager", "csn": "3523200201",
          "contracts": [{"start": "2020-02-01T00:00:00.000Z"}]},
         {"id": 202, "first_name": "José", "last_name": "Santana", "email": "jose.santana@example.com",
          "phone": "+34 628 555 202", "title": "Shop assistant", "csn": "3523200202",
          "contracts": [{"start": "2023-05-01T00:00:00.000Z"}]},
         {"id": 203, "first_name": "Elena", "last_name": "Suárez", "email": "elena.suarez@example.com",
          "title": "Shop assistant", "csn": "3523200203",
          "contracts": [{"start": "2025-02-03T00:00:00.000Z"}]},
         {"id": 204, "first_name": "Raúl", "last_name": "Medina", "title": "Stock keeper", "csn": "3523200204",
          "contracts": [{"start": "2024-11-04T00:00:00.000Z"}]}
       ]}
    ]
  },
  "vendor": {
    "user": "quendra-demo",
    "password": "3f67f2bb971e9280a1f919013b8e6112eae37f231f0e56c9918f9f44726be933",
    "latest": {"Quendra": {"version": "V.1.1.03", "text": "You have the latest version."}},
    "contacts": {"DEMO-0001": "it@example.com"}
  },
  "service": {
    "client_id": "DEMO-0001",
    "punch_event_types": ["4867", "4097", "4118"],
    "help": [],
    "version": "V.1.1.03",
    "jobs": {
      "refresh-punch": {"start": 0, "every": 5, "caption": "Refresh punch"},
      "refresh-users": {"start": 2, "every": 30, "caption": "Refresh users"}
    },
    "options": {
      "CB_add_users_from_skello_to_biostar": true,
      "CB_delete_user_if_terminated_date": 1,
      "CB_update_name_from_skello_to_biostar": true,
      "CB_update_email_from_skello_to_biostar": true,
      "CB_update_phone_from_skello_to_biostar": true,
      "CB_use_debug_info_in_log_file": false,
      "CB_enable_multi_account": true,
      "CB_enable_multi_account_id": 1,
      "CB_autodefine_in": true,
      "E_autodefine_in_worktime_hours": "12",
      "CB_autodefine_out": true,
      "E_autodefine_out_worktime_hours": "12",
      "CB_send_email_on_service_not_working": true,
      "E_send_email_on_service_not_working": "it@example.com",
      "CB_send_email_on_forced_attendance": true,
      "E_send_email_on_forced_attendance": "",
      "CB_send_email_on_clock_not_sent": true,
      "E_send_email_on_clock_not_sent": "hr@example.com",
      "CB_log_files_storage_duration_days": true,
      "E_log_files_storage_duration_days": "60"
    }
  }
}
)json";
  // A reference to the one shared string, not a copy; it stays valid for callers that keep it
  // while the program runs.
  return text;
}

}  // namespace sim

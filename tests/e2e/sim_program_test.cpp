// Whole-program runs of bs2-sim: free ports printed for scripts, plain HTTP on them, /sim/state, the summary
// on SIGTERM, bad input, and the built BS2_Quendra run against it through the installation values it
// writes, as scripts/demo does (also with BioStar 2 over HTTPS and its certificate trusted by file).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/e2e_harness.h"

#ifndef QUENDRA_SIM_BIN
// Runs the simulator as a separate process and checks it from outside: by its printed values, its
// HTTP answers and its exit status. RunningSim starts it, waits until it reports that it is ready
// and then offers its ports and its state as JSON. Two tests go further: the simulator writes an
// installation file, the service imports it and runs its jobs, and the state read back shows what
// reached the fake servers. A test has to assert ready() before it uses a port, because the values
// are read once, at construction.
#define QUENDRA_SIM_BIN ""
#endif
#ifndef QUENDRA_SERVICE_BIN
#define QUENDRA_SERVICE_BIN ""
#endif

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string kCert = std::string(QUENDRA_SOURCE_DIR) + "/tools/sim/certs/test_cert.pem";
const std::string kKey = std::string(QUENDRA_SOURCE_DIR) + "/tools/sim/certs/test_key.pem";

// The KEY=VALUE lines a program printed.
std::map<std::string, std::string> keyValues(const std::string& output) {
  // Takes only lines that begin with BS2SIM_ and splits each at its first '=', so a value may
  // contain that sign itself. "BS2SIM_SKELLO_PORT=4711" gives the key BS2SIM_SKELLO_PORT with
  // "4711"; a repeated key keeps its last value.
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (line.rfind("BS2SIM_", 0) == 0 && eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// bs2-sim started on free ports, ready to answer.
class RunningSim {
 public:
  RunningSim(const e2e::ServiceSite& site, std::vector<std::string> args)
      : program_(QUENDRA_SIM_BIN, withFreePorts(std::move(args)), site.environment(), site.folder()) {
    // Polls the output, parsing it afresh each time, until the BS2SIM_READY line is there. After
    // 30 seconds ready_ stays false and values_ may lack the ports.
    ready_ = e2e::waitUntil([this] { return keyValues(program_.output()).count("BS2SIM_READY") != 0; },
                            std::chrono::seconds(30));
    values_ = keyValues(program_.output());
  }
  bool ready() const { return ready_; }
  // at() throws for a port that was not printed, so a wrong name or a simulator that is not ready
  // ends the test instead of yielding port 0.
  int port(const std::string& which) const { return std::stoi(values_.at("BS2SIM_" + which + "_PORT")); }
  const std::map<std::string, std::string>& values() const { return values_; }
  e2e::Program& program() { return program_; }

  // A failed request gives a null value and an unreadable body a discarded one, since parse() is
  // told not to throw. Neither is an object, so is_object() is the check to make before using the
  // result.
  json state(const std::string& which = "SKELLO") const {
    httplib::Client client("127.0.0.1", port(which));
    auto res = client.Get("/sim/state?format=json");
    if (!res || res->status != 200) return json();
    return json::parse(res->body, nullptr, false);
  }

 private:
  // Port 0 lets the system choose a free port, so runs side by side do not collide; the real
  // numbers come back through the printed values.
  static std::vector<std::string> withFreePorts(std::vector<std::string> args) {
    for (const char* option : {"--biostar-port", "--skello-port", "--vendor-port"}) {
      args.push_back(option);
      args.push_back("0");
    }
    return args;
  }
  e2e::Program program_;
  bool ready_ = false;
  std::map<std::string, std::string> values_;
};

// Moves on by one character after each match, so overlapping matches count as well, unlike in a
// search that skips the whole part.
int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The pointer leads into the given state, so that object must outlive it, and a temporary must not
// be passed. The state has to contain biostar.users; null means that no user has the id.
const json* findUser(const json& state, const std::string& id) {
  for (const auto& u : state["biostar"]["users"])
    if (u["user_id"] == id) return &u;
  return nullptr;
}

class SimProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test tries to start a program
    // whose path is empty.
    if (std::string(QUENDRA_SIM_BIN).empty() || std::string(QUENDRA_SERVICE_BIN).empty())
      GTEST_SKIP() << "bs2-sim or BS2_Quendra is not part of this build";
  }
  e2e::ServiceSite site;
};

TEST_F(SimProgramTest, FreePortsArePrintedAndServePlainHttpAndTheState) {
  RunningSim sim(site, {"--generate-punches", "30"});
  ASSERT_TRUE(sim.ready()) << sim.program().output();
  // A set drops duplicates, so a size of three proves that the three ports differ.
  std::set<int> ports{sim.port("BIOSTAR"), sim.port("SKELLO"), sim.port("VENDOR")};
  EXPECT_EQ(ports.size(), 3u);
  EXPECT_EQ(sim.values().at("BS2SIM_BIOSTAR_URL"),
            "http://127.0.0.1:" + std::to_string(sim.port("BIOSTAR")) + "/api/");

  // A login by hand, as a person would try it with curl.
  httplib::Client biostar("127.0.0.1", sim.port("BIOSTAR"));
  auto login = biostar.Post("/api/login", R"({"User":{"login_id":"admin","password":"admin123"}})",
                            "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200) << login->body;
  EXPECT_FALSE(login->get_header_value("bs-session-id").empty());
  auto refused =
      biostar.Post("/api/login", R"({"User":{"login_id":"admin","password":"wrong"}})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->status, 200);

  // Every port answers with the state of the whole site.
  for (const char* which : {"BIOSTAR", "SKELLO", "VENDOR"}) {
    const json state = sim.state(which);
    ASSERT_TRUE(state.is_object()) << which;
    EXPECT_EQ(state["scenario"], "default");
    EXPECT_EQ(state["biostar"]["events"], 30) << which;
    EXPECT_EQ(state["biostar"]["logins"], 1) << which;  // the refused one does not count
    EXPECT_EQ(state["skello"]["employees"].size(), 11u);
  }
  httplib::Client skello("127.0.0.1", sim.port("SKELLO"));
  auto text = skello.Get("/sim/state");
  ASSERT_TRUE(text);
  EXPECT_NE(text->body.find("==== bs2-sim state"), std::string::npos);

  sim.program().signal(SIGTERM);
  const auto status = sim.program().waitExit(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  const std::string out = sim.program().output();
  // The search starts from the last summary in the output, the one written at SIGTERM. No service
  // has run in this test, hence zero keep-alives.
  const auto last_summary = out.rfind("==== bs2-sim state");
  ASSERT_NE(last_summary, std::string::npos);
  EXPECT_NE(out.find("Keep-alives received: 0", last_summary), std::string::npos);
}

// What scripts/demo does: the values the simulator writes, one run of each job, the state read back.
TEST_F(SimProgramTest, TheServiceRunAgainstTheSimulatorCreatesUsersAndShifts) {
  const std::string conf = (site.folder() / "install.conf").string();
  RunningSim sim(site, {"--generate-punches", "80", "--config-out", conf});
  ASSERT_TRUE(sim.ready()) << sim.program().output();
  // The file holds passwords in clear text, so other accounts on the machine must not be able to
  // read it.
  EXPECT_EQ(fs::status(conf).permissions() & fs::perms::others_read, fs::perms::none);

  auto imported = e2e::run(QUENDRA_SERVICE_BIN, {"config", "import", conf}, site);
  ASSERT_EQ(imported.status, 0) << imported.output;
  // The passwords went into the hive scrambled.
  const std::string hive = site.fileText(site.folder() / "registry.db");
  EXPECT_EQ(hive.find("admin123"), std::string::npos);
  EXPECT_EQ(hive.find("sk-bcn-7d41c9e2"), std::string::npos);

  // The order matters: the employee job creates 103 and removes 105 before the punches are turned
  // into shifts.
  for (const char* job : {"refresh-users", "refresh-punch"}) {
    auto ran = e2e::run(QUENDRA_SERVICE_BIN, {"--run-once", job}, site);
    ASSERT_EQ(ran.status, 0) << job << ": " << ran.output;
  }
  const std::string log = site.logText();
  EXPECT_NE(log.find("END update-users: (1)"), std::string::npos) << log;
  // All 80 punches drained without an error; OK counts those Skello took a call of (a break without an
  // open shift sends nothing).
  std::smatch summary;
  ASSERT_TRUE(
      std::regex_search(log, summary, std::regex("->punch's DDBB to API.Skello: OK=([0-9]+) / ERRORS=0")))
      << log;
  EXPECT_GE(std::stoi(summary[1]), 70) << log;
  EXPECT_LE(std::stoi(summary[1]), 80) << log;
  // "ERROR" is also part of "ERRORS=0", so each clean summary adds one to both counts. Equal
  // counts mean that no "ERROR" stands anywhere else; a single "ERRORS=1" would already break the
  // balance.
  EXPECT_EQ(occurrences(log, "ERROR"), occurrences(log, "ERRORS=0")) << log;  // no error line
  EXPECT_EQ(occurrences(log, "ERR:"), 0) << log;

  const json state = sim.state();
  ASSERT_TRUE(state.is_object());
  // New employee with a CSN card, a renamed one, an ended one, a card given to an existing user.
  const json* laia = findUser(state, "103");
  ASSERT_NE(laia, nullptr);
  EXPECT_EQ((*laia)["status"], "created");
  EXPECT_EQ((*laia)["cards"], json::array({"3523117603"}));
  EXPECT_EQ((*laia)["custom_fields"]["Account"], "Barcelona");
  const json* marc = findUser(state, "102");
  ASSERT_NE(marc, nullptr);
  // dump() escapes the quotes inside a string, so the text to look for needs a backslash before
  // each of them.
  EXPECT_NE((*marc)["changes"].dump().find("name \\\"Marc Vidal\\\" -> \\\"Marc Vidal Roca\\\""),
            std::string::npos)
      << marc->dump();
  // The employee who ended is gone from the user list and appears under "deleted", so both sides
  // of the removal are checked.
  EXPECT_EQ(findUser(state, "105"), nullptr);
  EXPECT_EQ(state["biostar"]["deleted"][0]["user_id"], "105");
  EXPECT_EQ((*findUser(state, "104"))["cards"], json::array({"3523117604"}));

  // Shifts for the employees who punched; none for the one who left.
  size_t shifts = 0;
  for (const auto& e : state["skello"]["employees"]) {
    EXPECT_FALSE(e["name"].get<std::string>().empty()) << "shifts of an id no employee has: " << e.dump();
    if (e["id"] == "105") {
      EXPECT_TRUE(e["shifts"].empty());
    }
    for (const auto& s : e["shifts"]) EXPECT_FALSE(s["in"].get<std::string>().empty());
    shifts += e["shifts"].size();
  }
  EXPECT_GT(shifts, 10u);
  // The total kept by the simulator must equal the sum over the employees, so no shift is left
  // outside the list.
  EXPECT_EQ(state["skello"]["shifts"], shifts);
  EXPECT_EQ(state["vendor"]["keep_alives"], 2);  // one before each job run
}

TEST_F(SimProgramTest, TheEmployeeJobLogsInOverHttpsWithTheCertificateTrustedByFile) {
  const std::string conf = (site.folder() / "install.conf").string();
  RunningSim sim(site, {"--cert", kCert, "--key", kKey, "--config-out", conf});
  ASSERT_TRUE(sim.ready()) << sim.program().output();
  // rfind with position 0 tests the beginning of the address: with a certificate and key given,
  // BioStar 2 is offered over https.
  EXPECT_EQ(sim.values().at("BS2SIM_BIOSTAR_URL").rfind("https://127.0.0.1:", 0), 0u);
  ASSERT_EQ(e2e::run(QUENDRA_SERVICE_BIN, {"config", "import", conf}, site).status, 0);
  auto ca = e2e::run(QUENDRA_SERVICE_BIN, {"config", "get", "bs2-api-ca-file"}, site);
  // The import has to bring along the path of the certificate in absolute form, as the service may
  // run from another folder.
  EXPECT_EQ(ca.output, fs::absolute(kCert).string() + "\n");

  ASSERT_EQ(e2e::run(QUENDRA_SERVICE_BIN, {"--run-once", "refresh-users"}, site).status, 0);
  EXPECT_NE(site.logText().find("END update-users: (1)"), std::string::npos) << site.logText();
  // The state is asked from the Skello port, which still speaks plain HTTP, so this client needs
  // no certificate.
  const json state = sim.state();
  ASSERT_NE(findUser(state, "103"), nullptr) << state.dump();
}

TEST_F(SimProgramTest, BadInputEndsWithStatusTwoAndSaysWhatIsWrong) {
  const fs::path bad = site.folder() / "bad.json";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // simulator opens it. The JSON itself is valid; only the action "clock" is refused, and the
  // message must give the path to that field.
  std::ofstream(bad) << R"({"biostar":{"devices":[{"id":"7","keys":[{"label":"In","action":"clock"}]}]}})";
  const fs::path broken = site.folder() / "broken.json";
  std::ofstream(broken) << R"({"biostar": [)";
  // Each case pairs the arguments with a piece of the message that names the culprit, since the
  // status is 2 for all of them and cannot tell them apart.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--scenario", bad.string()}, "biostar.devices[0].keys[0].action"},
      {{"--scenario", broken.string()}, "not valid JSON"},
      {{"--scenario", (site.folder() / "missing.json").string()}, "cannot be read"},
      {{"--biostar-port", "70000"}, "--biostar-port: bad value"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--cert", kCert}, "--cert and --key go together"},
  };
  for (const auto& c : cases) {
    // No free ports are requested here: the program is expected to end by itself, so it is run to
    // its exit with a limit of 30 seconds.
    const auto result = e2e::run(QUENDRA_SIM_BIN, c.args, site, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 2) << c.args[0] << ": " << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  }
}

}  // namespace

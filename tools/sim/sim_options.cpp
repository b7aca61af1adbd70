// The command line of bs2-sim: every option checked, a clear problem for anything else.
#include "tools/sim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>

#include "tools/sim/fake_server.h"

namespace sim {

namespace {

// Turns the command-line arguments into a SimOptions, or into one problem text at the first
// argument that cannot be used. parseSimOptions builds a table from option name to a handler that
// checks the value and writes it straight into the result; wholeNumber does the range check for
// the numeric ones. The loop then walks the arguments, setting flags itself and handing each other
// known option the argument after it. The check that spans two options comes after the loop, so
// their order does not matter. simUsage prints the help separately, so a new option has to be
// added in both functions.
bool wholeNumber(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, hence the reset. Text without
  // digits leaves end at its start and trailing characters leave it short of the terminator, so
  // "80x" stops at the x and is refused. Leading blanks and a sign are accepted. value is written
  // even when the result is false.
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

}  // namespace

// The limits quoted here, such as 1 to 1439 for --jobs-every, are typed by hand and must be kept
// in step with the handlers in parseSimOptions.
void simUsage(std::ostream& out) {
  out << "Usage: bs2-sim [options]\n"
         "Serves a fake BioStar 2 server, a fake Skello and a fake vendor service on 127.0.0.1 until Ctrl-C "
         "or\n"
         "SIGTERM, seeded from a scenario; then prints the state of the site.\n"
         "\n"
         "  --scenario FILE         the site as JSON (default: the built-in scenario, see --print-scenario)\n"
         "  --print-scenario        print the built-in scenario and exit\n"
         "  --biostar-port N        port of the BioStar 2 server (0, the default: a free port)\n"
         "  --skello-port N         port of Skello (0: a free port)\n"
         "  --vendor-port N         port of the vendor service (0: a free port)\n"
         "  --generate-punches N    add N punches over the working days up to yesterday\n"
         "  --last-day YYYY-MM-DD   last working day of the generated punches\n"
         "  --seed N                seed of the generated punches (default 1)\n"
         "  --live-punches SECONDS  add one punch made \"now\" every SECONDS seconds\n"
         "  --config-out FILE       write the site's installation values for BS2_Quendra config import\n"
         "  --jobs-every MINUTES    in those values, run both jobs every MINUTES minutes (1 to 1439)\n"
         "  --export-folder DIR     where the BioStar 2 server writes event exports\n"
         "  --cert FILE --key FILE  serve BioStar 2 over HTTPS with this certificate and key (PEM)\n"
         "  --verbose               print one line per request received\n"
         "  --fault SERVICE:PATH:KIND  make SERVICE (biostar, skello, vendor) answer requests whose path\n"
         "                          starts with PATH badly: status=N, huge=BYTES (a 200 answer of BYTES),\n"
         "                          drip=BYTES_PER_SECOND (an answer that never ends), hang (none at all);\n"
         "                          may be repeated\n"
         "\n"
         "Once serving it prints KEY=VALUE lines (BS2SIM_BIOSTAR_PORT, BS2SIM_SKELLO_PORT, "
         "BS2SIM_VENDOR_PORT,\n"
         "the URLs, BS2SIM_STATE_URL) and BS2SIM_READY=1. GET /sim/state on any of its ports answers with "
         "the\n"
         "state of the whole site (?format=json for JSON) and prints it.\n";
}

std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string& problem) {
  SimOptions o;
  auto port = [](int& target) {
    // target refers to a member of o, not to a local of this lambda, so the returned handler stays
    // valid after port() has returned. The same holds for count and text.
    return [&target](const std::string& v) {
      long n = 0;
      if (!wholeNumber(v, 0, 65535, n)) return false;
      target = static_cast<int>(n);
      return true;
    };
  };
  auto count = [](int& target, long high) {
    return [&target, high](const std::string& v) {
      long n = 0;
      if (!wholeNumber(v, 0, high, n)) return false;
      target = static_cast<int>(n);
      return true;
    };
  };
  auto text = [](std::string& target) {
    return [&target](const std::string& v) {
      target = v;
      return !v.empty();
    };
  };
  // The handlers write into o by reference, so they may only run while this o is alive. Repeating
  // an option overwrites the earlier value, except for --fault, which appends.
  const std::map<std::string, std::function<bool(const std::string&)>> with_value = {
      {"--scenario", text(o.scenario_file)},
      {"--biostar-port", port(o.biostar_port)},
      {"--skello-port", port(o.skello_port)},
      {"--vendor-port", port(o.vendor_port)},
      {"--generate-punches", count(o.generate_punches, 10'000'000)},
      {"--live-punches", count(o.live_punch_seconds, 86'400)},
      {"--seed",
       [&o](const std::string& v) {
         long n = 0;
         // The upper bound is the largest 32-bit signed value, so it also fits where long has 32
         // bits.
         if (!wholeNumber(v, 0, 2'147'483'647, n)) return false;
         o.seed = static_cast<unsigned>(n);
         return true;
       }},
      {"--last-day", text(o.last_day)},
      {"--config-out", text(o.config_out)},
      {"--jobs-every",
       [&o](const std::string& v) {
         long n = 0;
         // Zero is refused because jobs_every_minutes uses 0 for "keep the scenario's period".
         if (!wholeNumber(v, 1, 1439, n)) return false;
         o.jobs_every_minutes = static_cast<int>(n);
         return true;
       }},
      {"--export-folder", text(o.export_folder)},
      {"--cert", text(o.cert_file)},
      {"--key", text(o.key_file)},
      {"--fault",
       [&o](const std::string& v) {
         const auto colon = v.find(':');
         // Only the first colon splits: "skello:/x:hang" gives the service "skello" and the fault
         // text "/x:hang". Without a colon substr returns the whole text, which the npos test
         // below then refuses.
         const std::string service = v.substr(0, colon);
         if (colon == std::string::npos ||
             (service != "biostar" && service != "skello" && service != "vendor"))
           return false;
         try {
           // Called only to find out whether the text parses; the result is dropped and the text
           // itself is stored.
           parseFault(v.substr(colon + 1));
         } catch (const std::invalid_argument&) {
           return false;
         }
         o.faults.emplace_back(service, v.substr(colon + 1));
         return true;
       }},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--print-scenario") {
      o.print_scenario = true;
    } else if (a == "--help" || a == "-h") {
      // Parsing goes on after --help, so a bad argument further along still makes the call fail.
      o.help = true;
    } else if (auto it = with_value.find(a); it != with_value.end()) {
      if (i + 1 >= args.size()) {
        problem = a + " needs a value";
        return std::nullopt;
      }
      // The increment consumes the value, so args[i] in the message below is the value while a
      // still names the option. The value is taken as it stands, even if it begins with dashes.
      if (!it->second(args[++i])) {
        problem = a + ": bad value \"" + args[i] + "\"";
        return std::nullopt;
      }
    } else {
      problem = "unknown option " + a;
      return std::nullopt;
    }
  }
  // Both empty means plain HTTP and both set means HTTPS; exactly one set is refused.
  if (o.cert_file.empty() != o.key_file.empty()) {
    problem = "--cert and --key go together";
    return std::nullopt;
  }
  return o;
}

}  // namespace sim

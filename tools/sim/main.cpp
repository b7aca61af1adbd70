// bs2-sim: serves the fake remote services on 127.0.0.1 until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tools/sim/biostar_fake.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
  g_stop = 1;
}

struct Options {
  int biostar_port = -1;  // -1 = not served
  std::string cert_file;  // with key_file: serve HTTPS
  std::string key_file;
  bool verbose = false;
};

int usage(const std::string& problem) {
  std::cerr << "bs2-sim: " << problem << "\n"
            << "usage: bs2-sim --biostar-port N [--cert FILE --key FILE] [--verbose]\n"
            << "  --biostar-port N  serve the fake BioStar 2 server with a sample site on port N (0 = any)\n"
            << "  --cert, --key     serve HTTPS with this certificate and key (PEM)\n";
  return 2;
}

bool parsePort(const std::string& text, int& port) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--biostar-port" && has_value) {
      if (!parsePort(argv[++i], options.biostar_port)) return usage("not a port: " + std::string(argv[i]));
    } else if (arg == "--cert" && has_value) {
      options.cert_file = argv[++i];
    } else if (arg == "--key" && has_value) {
      options.key_file = argv[++i];
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      return usage("unknown or incomplete option " + arg);
    }
  }
  if (options.biostar_port < 0) return usage("nothing to serve");
  if (options.cert_file.empty() != options.key_file.empty()) return usage("--cert and --key go together");

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    const bool tls = !options.cert_file.empty();
    std::unique_ptr<sim::BioStarFake> biostar =
        tls ? std::make_unique<sim::BioStarFake>(options.cert_file, options.key_file)
            : std::make_unique<sim::BioStarFake>();
    biostar->loadSampleSite();
    biostar->setVerbose(options.verbose);
    biostar->start(options.biostar_port);
    std::cout << "biostar: " << biostar->apiUrl() << " (login admin / admin123)\n"
              << biostar->summary() << std::flush;
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    biostar->stop();
  } catch (const std::exception& e) {
    std::cerr << "bs2-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// tessoru-fake-backend: the loopback cloud backend as a program, for page tests and shells.
//
//   tessoru-fake-backend [--anon-key K]
//
// Serves on 127.0.0.1 on a free port; the first line of standard output is its base URL. It runs
// until SIGINT or SIGTERM. The client key defaults to "anon-test"; users, faults and
// configuration are set through the /_fake/ control paths.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "fakes/cloud_backend_fake.h"

int main(int argc, char** argv) {
  tessoru_fakes::CloudBackendFake::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--anon-key" && i + 1 < argc) {
      options.anon_key = argv[++i];
    } else {
      std::cerr << "usage: tessoru-fake-backend [--anon-key K]\n";
      return 2;
    }
  }
  // The server's threads inherit this mask, so the signals reach sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  tessoru_fakes::CloudBackendFake fake(options);
  std::cout << fake.base_url() << std::endl;
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}

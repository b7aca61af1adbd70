// What the service tells systemd (sd_notify): that it is ready, that it still works (the unit's watchdog),
// that it stops. Without $NOTIFY_SOCKET (not started by a Type=notify unit) each call does nothing.
#pragma once

namespace svcnotify {

// READY=1: the service has made its modules and registered its jobs.
void ready();
// STOPPING=1: a stop was asked for; the running tick ends first.
void stopping();
// WATCHDOG=1 when the unit has a watchdog ($WATCHDOG_USEC) and half its interval has gone since the last
// one; cheap enough to call from the service loop and from inside long transfers.
void feedWatchdog();

}  // namespace svcnotify

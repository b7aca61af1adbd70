/*
 * Maps each service state to the short word and the sentence shown for it. The sentences start
 * with a space because the panel puts the application code directly in front.
 */
#include "settings/config/service_state_texts.h"

ServiceStateTexts serviceStateTexts(TServiceState state) {
  switch (state) {
    case TServiceState::ssStopped:
      return {"Stopped", " service has been stopped."};
    case TServiceState::ssStartPending:
      return {"Start Pending", " service is pending to start."};
    case TServiceState::ssStopPending:
      return {"Stop Pending", " service is pending to stop."};
    case TServiceState::ssRunning:
      return {"Running", " service has been started."};
    case TServiceState::ssContinuePending:
      return {"Continue Pending", " service is still pending."};
    case TServiceState::ssPausePending:
      return {"Pause Pending", " service is pending to pause."};
    case TServiceState::ssPaused:
      return {"Paused", " service is paused."};
  }
  // Reached only by a value outside the listed states; "---" matches the panel's text before the
  // first reading.
  return {"---", ""};
}

ServiceStateTexts missingServiceTexts() {
  return {"Not Exist", " service not created."};
}

// The clock the call deadlines read (runtime/CallDeadline.h), in seconds:
// the steady clock, or a stand-in for tests that must see where a stage
// looks at the time without timing it.  Null puts the steady clock back.
#pragma once

namespace kp {

using CallClock = double (*)();
void setCallClock(CallClock clock);

}  // namespace kp

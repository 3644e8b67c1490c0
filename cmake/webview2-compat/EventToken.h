// The SDK's header includes "EventToken.h"; mingw-w64 ships the same
// declarations (EventRegistrationToken) as <eventtoken.h>, and Linux file
// names are case-sensitive.
#pragma once
#include <eventtoken.h>

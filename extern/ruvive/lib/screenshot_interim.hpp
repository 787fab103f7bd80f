// Screenshot requests in their least form: a request is recorded for the present task of the
// next rendered frame, which does not take screenshots yet.
#pragma once

namespace ruvive {

// Asks for a screenshot of the next presented frame. In headless mode nothing is rendered, so the
// request only logs a warning.
void request_screenshot();

// How many screenshots were asked for since the start (tests).
int screenshot_requests();

}  // namespace ruvive

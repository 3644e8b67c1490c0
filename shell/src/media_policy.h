// Which pages may ask the user for the camera, the microphone or the screen.
#pragma once

#include <murvo/web/url.h>

#include <string_view>

namespace murvo {

// The service's own pages: the remote pages that the capability grants let
// use the notification bridge in the window labelled `window_label` (the
// service's https origins, its sub-domains and the hosted app), so that the
// pages that may ask for a device and those that hold the service's grants
// never drift apart. The packaged start page holds grants too, but it only
// waits for the service and never asks for a device; every other page of
// the window (storage hosts, document viewers, local servers) is refused
// without the user being asked.
[[nodiscard]] bool may_request_media(std::string_view window_label, const web::Url& page_url);

} // namespace murvo

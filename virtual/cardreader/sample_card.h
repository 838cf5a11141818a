#pragma once
// The card that lies on the virtual reader unless the controller says otherwise.
#include <string>
#include <string_view>

namespace termb_virtual {

// The sample card's text for a field key ("name", "sex", "birthdate", "address", "idnum", "issue",
// "effecte", "expired", "nation") in UTF-8; empty for an unknown key.
std::string_view SampleField(std::string_view key);

// The sample holder's photo, a JPEG.
std::string_view SamplePhoto();

}  // namespace termb_virtual

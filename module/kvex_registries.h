// The module's own side of the registries that the companion fills (see res_zorbel_phone.h): the
// sender of INFO requests on calls of the SIP channel driver. Only the life cycle calls these.
#pragma once

namespace zorbel {

// Adds or removes the sender for the technology "SIP", which keeps the module in use no more than
// its own code does.
void phone_registries_add_sip_info_sender();
void phone_registries_remove_sip_info_sender();

}  // namespace zorbel

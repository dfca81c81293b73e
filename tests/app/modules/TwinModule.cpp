// SPDX-License-Identifier: MIT
// A plug-in that registers a class name another module (the loader's Alpha
// probe) already registers, under a type of its own so a test can tell which
// factory made an object.
#include "norv/messaging/Component.h"
#include "norv/object/ObjectFactory.h"

namespace {

class Twin : public lorvat::CComponent {};

lorvat::ObjectFactoryClass<Twin> s_Twin("AlphaComponent", "TwinComponent", false, 2, 1, "", "");

} // namespace

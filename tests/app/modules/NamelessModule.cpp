// SPDX-License-Identifier: MIT
// A plug-in with factories that lack a class name or a type (null, or empty)
// beside one that is well made. Its load must neither throw nor lose the
// good class.
#include "norv/messaging/Component.h"
#include "norv/object/ObjectFactory.h"

namespace {

class Neighbour : public lorvat::CComponent {};

using Factory = lorvat::ObjectFactoryClass<Neighbour>;
Factory s_NullName(nullptr, "Component", false, 2, 1, "", "");
Factory s_EmptyName("", "Component", false, 2, 1, "", "");
Factory s_NullType("NamelessTyped", nullptr, false, 2, 1, "", "");
Factory s_Neighbour("NamelessNeighbour", "Component", false, 2, 1, "", "");

} // namespace

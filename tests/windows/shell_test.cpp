// The picture under Wine (shell.cpp): with no desktop named, it is said to
// have none.

#include <gtest/gtest.h>

#include "wine.h"

namespace {

// Under Wine, with no desktop named, the picture is said to have none:
// winebrowser would hand it on and say nothing.
TEST(Wine, PictureWithoutADesktop)
{
	TempGame g(true);
	Outcome o = Switch("2\n2\n2\nj\n", {"DISPLAY=", "WAYLAND_DISPLAY="}, g.root + "/Switcher");
	EXPECT_EQ(o.status, 0) << o.out;
	EXPECT_TRUE(Has(o.out, "FEHLER! Das Bild konnte nicht geoeffnet werden.\r\n"
	                       "files\\ZK7\\Ostrivane\\IV.jpg: Kein Desktop, um es zu zeigen\r\n"
	                       "Oeffnen Sie die oben genannte Datei selbst auf einem Desktop.\r\n"))
		<< o.out;
}

} // namespace

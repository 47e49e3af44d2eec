import QtQuick
import QtQuick.Controls

// The scroll bar of a list that may be longer (or wider) than its window:
// in sight for as long as part of the list is out of view, so the player
// sees there is more; hidden when everything fits.
ScrollBar {
    policy: size > 0 && size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
}

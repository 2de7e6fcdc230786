#pragma once

// ZemList_ZemImage: the list type of images (see type/list/ZemList.h for the
// operations every list type has). It owns its items: every item that is an
// image holds one reference to it, taken when the image enters the list (a
// reference of the list's own, never the caller's) and given back when the
// image leaves it or the list is destroyed, last item first. An image that
// stands in several items holds one reference per item. Null items (from
// CreateWithCount, from growing with SetValue, from JSON elements that give
// no image) hold nothing. Images handed out (GetValue, GetData, the JSON
// forms) are lent: retain one to keep it past the list's next change.
//
// Comparisons are the image's: equal by content (ZemImage_areEqual, which
// reads pixels back: never inside a perform block), ordered by width, then
// height, null last.

#include "type/ZemImageJson.h"
#include "type/list/ZemList.h"

ZEM_LIST_DECLARE(ZemImage, ordered, owned)

// A new JSON array that the caller releases: the interprocess JSON of every
// item in order (each image drawn into a shared surface of its own), a JSON
// null for a null item or an image that could not be handed over. An empty
// array for no list or an empty one. No reference changes.
ZEM_EXPORT json_object *ZemList_ZemImage_getInterprocessJson(ZemList_ZemImage list);

// That array printed in json-c's plain form, malloc'd; the caller frees it.
ZEM_EXPORT char *ZemList_ZemImage_getInterprocessString(ZemList_ZemImage list);

#pragma once

// Declares the handle type of the list of T, ZemList_T: a pointer to the
// incomplete record ZemList_T_struct. Value-type headers that take or return a
// list declare its handle with this instead of including type/list/ZemList.h,
// which includes every element type's header. Repeating it is harmless.
#define ZEM_LIST_HANDLE(T) typedef struct ZemList_##T##_struct *ZemList_##T

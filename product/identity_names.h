/* Product names and version, in a form that both the C++ code and the resource compiler read. */
#pragma once

#define QP_DISPLAY_NAME "Quarndel Pro"
#define QP_FOLDER_NAME "QuarndelPro"
#define QP_EXE_NAME "QuarndelPro.exe"
#define QP_SHORTCUT_DESCRIPTION "Quarndel Pro order flow charts"

#define QP_VERSION_MAJOR 1
#define QP_VERSION_MINOR 0
#define QP_VERSION_PATCH 0
#define QP_VERSION_BUILD 0
#define QP_VERSION_TEXT "1.0.0"
#define QP_VERSION_QUAD_TEXT "1.0.0.0"

#define QP_ICON_RESOURCE_ID 1

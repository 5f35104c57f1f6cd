// Resource and control identifiers of the player.
#pragma once

// Numbers the dialogs, string, icon, menu command, button images and controls that the player's
// resources and windows refer to by name.
#define IDD_ABOUTBOX        100
#define IDS_ABOUTBOX        101
#define IDD_PLAYER_DIALOG   102
#define IDI_PLAYER          128
#define IDD_SET_ROUND       129
#define IDD_SRT             130
#define IDD_RETRY           131
#define IDD_SET_PATH        132
#define IDD_TIPS            168
#define IDD_SET_NAME        170

#define IDM_ABOUTBOX        0x0010

#ifndef IDC_STATIC
// Guarded, since the standard resource headers may already define it.
#define IDC_STATIC          (-1)
#endif

// Button images (PNG resources).
#define IDB_OPEN            151
// ArtResourceId adds 1000 per scale to these ids, so each must stay below 1000 for its renderings
// to keep clear of every other image's.
#define IDB_FASTER          152
#define IDB_SLOWER          153
#define IDB_JUMP            154
#define IDB_PAUSE           155
#define IDB_COMMENTS_SHOWN  156
#define IDB_SEND            157
#define IDB_STOP            149
#define IDB_COMMENTS_HIDDEN 161
#define IDB_PLAY            163
#define IDB_UNMUTED         165
#define IDB_MUTED           164
#define IDB_NAME            169

// Controls of the main window.
#define IDC_COMMENT_EDIT    1000
#define IDC_PLAY            1001
#define IDC_STOP            1002
#define IDC_FASTER          1003
#define IDC_JUMP            1004
#define IDC_SLOWER          1005
#define IDC_SEND            1006
#define IDC_MUTE            1007
#define IDC_COMMENTS        1010
#define IDC_OPEN            1012
#define IDC_LINK_HOME       1017
#define IDC_BROWSER         1018
#define IDC_LINK_SUBMIT     1019
#define IDC_NAME            1020
#define IDC_TIPS_PROGRESS   1022

// Controls of the small dialogs.
#define IDC_DLG_EDIT        1000
// Control ids need be unique only within one dialog, so these reuse numbers of the main window and
// of each other.
#define IDC_RETRY           1001
#define IDC_RETRY_CANCEL    1002
#define IDC_BROWSE          1001

/*
 * Gives the numeric resource id under which the updater's dialog is found.
 */
#pragma once
#define IDD_UPDATER 100

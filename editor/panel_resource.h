/* Resource numbers of the editor panel, shared by the resource script and
 * the panel's code (plain defines: the resource compiler reads this too). */
#pragma once

#define PANEL_DIALOG 101       /* the panel's dialog template */
#define PANEL_SLIDER 1001      /* pitch slider, hundredths of an octave */
#define PANEL_MIN_LABEL 1002   /* "min" under the left end */
#define PANEL_ZERO_LABEL 1003  /* "0" under the middle, hidden */
#define PANEL_MAX_LABEL 1004   /* "max" under the right end */
#define PANEL_BYPASS 1005      /* "Bypass" check box */

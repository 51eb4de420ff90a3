#pragma once

// Names of the settings-store keys and groups that several parts of the program share: the preferences,
// the filter dialog and its preview, the settings browser, the message check and the hosts. Each text is
// defined here once so that a writer and its readers can never disagree. Value types, defaults and the group
// a key lives in belong to the code that reads it.

inline constexpr char FavorSpeedFactorKey[] = "Favor Speed Factor";
inline constexpr char MessageCheckFrequencyKey[] = "Message Check Frequency";
inline constexpr char PromptBeforeConnectingKey[] = "Prompt Before Connecting";
inline constexpr char UserSettingsImportedKey[] = "User Settings Imported";
inline constexpr char CustomMatteColorKey[] = "Custom Matte Color";
inline constexpr char PreviewCheckerboardColor1Key[] = "Preview Checkerboard Color 1";
inline constexpr char PreviewCheckerboardColor2Key[] = "Preview Checkerboard Color 2";
inline constexpr char PreviewMatteKey[] = "Preview Matte";
inline constexpr char UseProgressivePreviewKey[] = "Use Progressive Preview";
inline constexpr char PreviewCheckerboardSizeKey[] = "Preview Checkerboard Size";
inline constexpr char DisableOutputOnNewLayerKey[] = "Disable Output On New Layer";
inline constexpr char ExportFolderKey[] = "Export Folder";
inline constexpr char ForceSrgbDefaultColorSpaceKey[] = "Force sRGB Default Color Space";

// Groups.
inline constexpr char TovarelGroupKey[] = "Tovarel";
inline constexpr char FilterDialogGroupKey[] = "FilterDialog";

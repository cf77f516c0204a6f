# SPDX-License-Identifier: GPL-3.0-or-later
# The user interface: one QML module, `import Ravik.UI`, its files in the screens' folders
# (theme, manager, pages, views, widgets). Compiled QML with the module's cache.
qt_add_library(ravik_ui STATIC)

set(ravik_ui_singletons theme/Theme.qml theme/Dp.qml
  widgets/dora_dialogs/DoraDialogs.qml widgets/dora_bottom_sheet/DoraBottomSheet.qml
  views/dora/DoraHomeKey.qml)
set_source_files_properties(${ravik_ui_singletons} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
set_source_files_properties(views/v2board/user/V2BoardUserSheets.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)

set(ravik_ui_qml
  ${ravik_ui_singletons}
  Application.qml
  pages/startup/StartupPage.qml
  widgets/dora_dialogs/DoraDialogFrame.qml
  widgets/dora_dialogs/DoraStatusMark.qml
  widgets/dora_dialogs/DoraFailDialog.qml
  widgets/dora_dialogs/DoraLoadingDialog.qml
  widgets/dora_dialogs/DoraConfirmDialog.qml
  widgets/dora_dialogs/DoraTextButton.qml
  widgets/dora_dialogs/DoraToast.qml
  widgets/dora_buttons/DoraSpinner.qml
  widgets/dora_buttons/DoraButtonBase.qml
  widgets/dora_buttons/DoraPrimaryButton.qml
  widgets/dora_buttons/DoraSecondaryButton.qml
  widgets/dora_buttons/DoraOutlineButton.qml
  widgets/dora_buttons/DoraBackButton.qml
  widgets/dora_inputs/DoraFieldBox.qml
  widgets/dora_inputs/DoraInput.qml
  widgets/dora_inputs/DoraTextField.qml
  widgets/dora_inputs/DoraPasswordField.qml
  widgets/dora_inputs/DoraEmailField.qml
  widgets/dora_inputs/DoraVerifyField.qml
  widgets/dora_inputs/DoraCheckbox.qml
  widgets/dora_bottom_sheet/DoraRoundButton.qml
  widgets/dora_bottom_sheet/DoraBottomSheetFrame.qml
  views/dora/DoraHomePage.qml
  views/v2board/auth/AuthPage.qml
  manager/AppEnvManager.qml
  manager/StatusManager.qml
  manager/ThemeManager.qml
  manager/WindowManager.qml
  manager/TrayManager.qml
  manager/HotKeyManager.qml
  manager/ProxyManager.qml
  manager/AppStateManager.qml
  manager/CoreManager.qml
  manager/ConnectivityManager.qml
  manager/WindowHeaderContainer.qml
  manager/WindowHeader.qml
  widgets/CircleFlag.qml
  widgets/CommonDialog.qml
  widgets/CommonMinFilledButtonTheme.qml
  widgets/CommonScrollBar.qml
  widgets/FadeThroughBox.qml
  widgets/loading/CommonCircleLoading.qml
  widgets/loading/LoadingIndicator.qml
  widgets/language_selector/LanguageSelectorButton.qml
  views/v2board/shop/ShopDialogs.qml
  views/v2board/shop/ShopActionButton.qml
  views/v2board/shop/PeriodChip.qml
  views/v2board/shop/PlanCard.qml
  views/v2board/shop/V2BoardShopView.qml
  views/v2board/shop/PaymentMethodIcon.qml
  views/v2board/shop/PurchaseBottomSheet.qml
  views/v2board/shop/PaymentWaitingDialog.qml
  views/v2board/shop/PaymentSuccessDialog.qml
  views/v2board/user/V2BoardOrdersPage.qml
  views/v2board/user/V2BoardTrafficLogPage.qml
  views/v2board/user/V2BoardInvitePage.qml
  views/v2board/user/V2BoardTransferDialog.qml
  views/v2board/user/V2BoardUserSheets.qml
  widgets/dora_header/DoraHeaderRow.qml
  widgets/dora_header/DoraHeaderButton.qml
  widgets/dora_header/DoraUpdateOffer.qml
  widgets/dora_header/DoraUpdateDialog.qml
  views/v2board/auth/AuthErrorBox.qml
  views/v2board/auth/AuthLinkLine.qml
  views/v2board/auth/AuthSnackBar.qml
  views/v2board/auth/AuthForm.qml
  views/v2board/auth/CodeSender.qml
  views/v2board/auth/WelcomeView.qml
  views/v2board/auth/LoginView.qml
  views/v2board/auth/RegisterView.qml
  views/v2board/auth/ForgotPasswordView.qml
  views/dora/DoraBottomNav.qml
  views/dora/DoraDashboardView.qml
  views/dora/DoraModeToggle.qml
  views/dora/DoraPowerButton.qml
  views/dora/DoraNodeCard.qml
  views/dora/DoraNodeFlag.qml
  views/dora/DoraNodeListItem.qml
  views/dora/DoraNodeSelectorList.qml
  views/dora/DoraNoSubscriptionDialog.qml
  views/dora/DoraSnackBar.qml
  views/v2board/subscription/DoraSubscriptionCard.qml
  views/v2board/subscription/DoraActionButton.qml
  views/v2board/subscription/DoraActionRow.qml
  views/v2board/subscription/DoraNoticeBanner.qml
  views/v2board/subscription/DoraNoticeDialog.qml
  views/v2board/subscription/DoraExpiryDialog.qml
  views/v2board/subscription/DoraDashboardNotices.qml
  widgets/dora_header/DoraHeaderActions.qml
  views/v2board/user/V2BoardUserPill.qml
  views/v2board/user/V2BoardUserMenuRow.qml
  views/v2board/user/V2BoardRechargeSuccessDialog.qml
  views/v2board/user/V2BoardPasswordSheet.qml
  views/v2board/user/V2BoardRedeemSheet.qml
  views/v2board/user/V2BoardRechargeSheet.qml
  views/v2board/user/V2BoardUserView.qml
  views/dora/website/WebsiteFavicon.qml
  views/dora/website/WebsiteQuickTag.qml
  views/dora/website/WebsiteCard.qml
  views/dora/website/WebsiteAddTagDialog.qml
  views/dora/website/WebsiteNavigation.qml)
# In the module every file sits at its root, so each sees all the module's types without an
# import of its own; the sources keep their folders.
foreach(file IN LISTS ravik_ui_qml)
  get_filename_component(name ${file} NAME)
  set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
endforeach()

set_source_files_properties(views/v2board/shop/ShopDialogs.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)

qt_add_qml_module(ravik_ui
  ${RAVIK_QML_CACHEGEN}
  URI Ravik.UI
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Ravik/UI
  IMPORTS Ravik.State Ravik.L10n Ravik.Account
  DEPENDENCIES QtQuick
  QML_FILES ${ravik_ui_qml}
  SOURCES
    theme/theme_colors.h theme/theme_colors.cpp
    manager/status_manager_state.h manager/status_manager_state.cpp
    manager/dialog_host.h manager/dialog_host.cpp
    widgets/dora_dialogs/toast_slot.h widgets/dora_dialogs/toast_slot.cpp
    widgets/dora_inputs/verify_code.h widgets/dora_inputs/verify_code.cpp
    manager/managers.h manager/managers.cpp
    application_state.h application_state.cpp
    pages/startup/startup_gate.h pages/startup/startup_gate.cpp
    widgets/flags.h widgets/flags.cpp
    widgets/url_opener.h widgets/url_opener.cpp
    widgets/round_flag.h widgets/round_flag.cpp
    manager/window_header_state.h manager/window_header_state.cpp
    widgets/loading/star_shape.h widgets/loading/star_shape.cpp
    views/v2board/shop/shop_pricing.h
    views/v2board/shop/shop_pricing.cpp
    views/v2board/shop/checkout_step.h
    views/v2board/shop/payment_flow.h
    views/v2board/shop/payment_flow.cpp
    views/v2board/shop/shop_models.h
    views/v2board/shop/shop_models.cpp
    views/v2board/shop/payment_waiter.h
    views/v2board/shop/payment_waiter.cpp
    views/v2board/user/user_sheets_format.h views/v2board/user/user_sheets_format.cpp
    views/v2board/user/user_sheet_models.h views/v2board/user/user_sheet_models.cpp
    widgets/dora_header/header_actions.h widgets/dora_header/header_actions.cpp
    views/v2board/auth/auth_rules.h views/v2board/auth/auth_rules.cpp
    views/dora/dora_logic.h views/dora/dora_logic.cpp
    views/dora/node_list_model.h views/dora/node_list_model.cpp
    views/dora/dashboard_model.h views/dora/dashboard_model.cpp
    views/v2board/subscription/subscription_logic.h
    views/v2board/subscription/subscription_logic.cpp
    views/v2board/subscription/subscription_model.h
    views/v2board/subscription/subscription_model.cpp
    views/v2board/user/user_centre_logic.h views/v2board/user/user_centre_logic.cpp
    views/v2board/user/user_centre_models.h views/v2board/user/user_centre_models.cpp
    views/dora/website/website_item.h views/dora/website/website_item.cpp
    views/dora/website/website_directory.h views/dora/website/website_directory.cpp
    views/view_services.h views/view_services.cpp)

target_link_libraries(ravik_ui PUBLIC
  ravik_core ravik_account ravik_state_qml ravik_state_qmlplugin ravik_l10n_qml ravik_l10n_qmlplugin
  ravik_account_qml ravik_account_qmlplugin Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Svg)
# The type registrations name the headers by file name alone.
target_include_directories(ravik_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/theme ${CMAKE_CURRENT_SOURCE_DIR}/manager ${CMAKE_CURRENT_SOURCE_DIR}/pages/startup
          ${CMAKE_CURRENT_SOURCE_DIR}/widgets ${CMAKE_CURRENT_SOURCE_DIR}/widgets/dora_dialogs
          ${CMAKE_CURRENT_SOURCE_DIR}/widgets/dora_inputs
          ${CMAKE_CURRENT_SOURCE_DIR}/widgets/loading
          ${CMAKE_CURRENT_SOURCE_DIR}/views/v2board/shop
          ${CMAKE_CURRENT_SOURCE_DIR}/views/dora)
# The QML compiler's generated C++ shadows its own parameters; those files are not ours to fix.
# Qt adds those sources when the directory is finalised, so they are marked after that.
function(ravik_quiet_qmlcache target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/.*\\.cpp$")
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-Wno-shadow=local;-Wno-shadow=compatible-local")
endfunction()
cmake_language(DEFER CALL ravik_quiet_qmlcache ravik_ui)
target_include_directories(ravik_ui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/views/v2board/user)

# Round flags: the six languages' and the node table's country codes, from the package that
# scripts/setup fetches. Without it the flag shows its code on a plain disc.
set(RAVIK_FLAGS_DIR "${PROJECT_SOURCE_DIR}/.cache/circle-flags-2.8.3/flags" CACHE PATH "Round flag SVG files")
set(ravik_flag_codes
  cn hk us ru jp kr
  ae ar at au bd be bg br ca ch cl co cy cz de dk ec ee eg es fi fr gb gr hr hu id ie il in is it
  ke kh kz lk lt lu lv ma md mm mn mo mt mx my ng nl no np nz pe ph pk pl pt ro rs se sg si sk th
  tr tw ua uy uz ve vn za)
set(ravik_flag_files)
foreach(code IN LISTS ravik_flag_codes)
  if(EXISTS "${RAVIK_FLAGS_DIR}/${code}.svg")
    set_source_files_properties("${RAVIK_FLAGS_DIR}/${code}.svg" PROPERTIES QT_RESOURCE_ALIAS "${code}.svg")
    list(APPEND ravik_flag_files "${RAVIK_FLAGS_DIR}/${code}.svg")
  endif()
endforeach()
if(ravik_flag_files)
  qt_add_resources(ravik_ui flags PREFIX "/flags" FILES ${ravik_flag_files})
else()
  message(WARNING "Round flags not found at ${RAVIK_FLAGS_DIR}; run scripts/setup")
endif()

# The sign-in frame's header, rules and artwork.
target_include_directories(ravik_ui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/widgets/dora_header
                                            ${CMAKE_CURRENT_SOURCE_DIR}/views/v2board/auth)
qt_add_resources(ravik_ui auth_images PREFIX "/" BASE "${PROJECT_SOURCE_DIR}"
  FILES "${PROJECT_SOURCE_DIR}/assets/images/login.png" "${PROJECT_SOURCE_DIR}/assets/images/loginzi.png")

# The subscription card, its actions, the notices and the reminders.
target_include_directories(ravik_ui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/views/v2board/subscription)

# The website directory and its built-in table.
target_include_directories(ravik_ui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/views/dora/website)
qt_add_resources(ravik_ui website_table PREFIX "/website" BASE "${CMAKE_CURRENT_SOURCE_DIR}/views/dora/website"
  FILES "${CMAKE_CURRENT_SOURCE_DIR}/views/dora/website/default_websites.json")

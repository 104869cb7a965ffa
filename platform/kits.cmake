# The application and interface kits, drawn by Qt 6 widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

glyfto_library(glyfto_kits kits FROM . HEADERS app interface SOURCES
  app/Application.cpp
  app/Handler.cpp
  app/LaunchPoint.cpp
  app/Looper.cpp
  app/Message.cpp
  app/Messenger.cpp
  interface/Alert.cpp
  interface/Box.cpp
  interface/BoxPeer.cpp
  interface/CheckBox.cpp
  interface/CheckBoxPeer.cpp
  interface/Gui.cpp
  interface/InterfaceDefs.cpp
  interface/Menu.cpp
  interface/MenuField.cpp
  interface/MenuFieldPeer.cpp
  interface/Peer.cpp
  interface/PeerWidget.cpp
  interface/Rect.cpp
  interface/Screen.cpp
  interface/StatusBar.cpp
  interface/StatusBarPeer.cpp
  interface/StringView.cpp
  interface/StringViewPeer.cpp
  interface/View.cpp
  interface/ViewPeer.cpp
  interface/Window.cpp
  interface/WindowPeer.cpp)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The Wayland connection itself, to end Qt's use of it cleanly (app/Application.cpp).
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
target_link_libraries(glyfto_kits PUBLIC glyfto::storage PRIVATE Qt6::Widgets Qt6::GuiPrivate PkgConfig::XCB
  PkgConfig::WAYLAND)
if(GLYFTO_TSAN)
  # Each program that links the kits, tests and the programs they start alike, gets it.
  target_sources(glyfto_kits INTERFACE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/tsan_suppressions.cpp>)
endif()

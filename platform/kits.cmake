# The application and interface kits, drawn by Qt 6 widgets.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(glyfto_kits STATIC
  app/Application.cpp
  app/Handler.cpp
  app/Looper.cpp
  app/Message.cpp
  app/Messenger.cpp
  interface/Alert.cpp
  interface/Box.cpp
  interface/CheckBox.cpp
  interface/InterfaceDefs.cpp
  interface/Menu.cpp
  interface/MenuField.cpp
  interface/Peer.cpp
  interface/Rect.cpp
  interface/StatusBar.cpp
  interface/StringView.cpp
  interface/View.cpp
  interface/Window.cpp)
target_include_directories(glyfto_kits PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(glyfto_kits PUBLIC glyfto_storage PRIVATE Qt6::Widgets)

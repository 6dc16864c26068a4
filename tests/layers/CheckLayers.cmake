# Each library of the program sees its own folder and the folders below it, nothing else: for each
# folder, a source compiled with that library's include root asks the compiler which headers of
# the other folders it can reach. An include that climbs a layer must not resolve.
#
# Run with -DLAYER_ROOT=<build>/src/layers -DCXX=<compiler> -DWORK=<scratch folder>.

# Each folder with the folders it may see (its own included).
set(sees_platform   platform)
set(sees_model      model platform)
set(sees_gmail      gmail model platform)
set(sees_auth       auth model platform)
set(sees_background background gmail auth model platform)
set(sees_store      store background gmail auth model platform)
set(sees_look       look store background gmail auth model platform)
set(sees_letters    letters look store background gmail auth model platform)
set(sees_compose    compose letters look store background gmail auth model platform)
set(sees_settings   settings compose letters look store background gmail auth model platform)
set(sees_notices    notices look store background gmail auth model platform)
set(sees_welcome    welcome look store background gmail auth model platform)
set(sees_sidebar    sidebar look store background gmail auth model platform)
set(sees_list       list notices look store background gmail auth model platform)
set(sees_reading    reading compose letters notices look store background gmail auth model platform)
set(sees_app        app reading list sidebar welcome notices settings compose letters look store background gmail
                    auth model platform)

# One header of each folder stands for the folder.
set(header_platform   platform/Files.h)
set(header_model      model/MailRecords.h)
set(header_gmail      gmail/Gmail.h)
set(header_auth       auth/GoogleAuth.h)
set(header_background background/BackgroundMail.h)
set(header_store      store/Mailbox.h)
set(header_look       look/VeltronaColors.h)
set(header_letters    letters/HTMLLetterView.h)
set(header_compose    compose/ComposeView.h)
set(header_settings   settings/AccountSettingsSheet.h)
set(header_notices    notices/MailboxNotices.h)
set(header_welcome    welcome/GmailWelcomeView.h)
set(header_sidebar    sidebar/Sidebar.h)
set(header_list       list/ConversationListView.h)
set(header_reading    reading/ReadingView.h)
set(header_app        app/InboxView.h)

set(folders platform model gmail auth background store look letters compose settings notices welcome sidebar list
            reading app)
file(MAKE_DIRECTORY ${WORK})
set(failures "")
# A library the build makes that this table does not name would go unchecked.
file(GLOB built_folders LIST_DIRECTORIES true RELATIVE ${LAYER_ROOT} ${LAYER_ROOT}/*)
foreach(folder IN LISTS built_folders)
  list(FIND folders ${folder} index)
  if(index EQUAL -1)
    string(APPEND failures "the layer ${folder} is not named in ${CMAKE_CURRENT_LIST_FILE}\n")
  endif()
endforeach()
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${LAYER_ROOT}/${folder})
    continue()  # a build without the window
  endif()
  set(source "")
  foreach(other IN LISTS folders)
    list(FIND sees_${folder} ${other} index)
    if(index GREATER -1)
      string(APPEND source "#if !__has_include(\"${header_${other}}\")\n#error \"${folder} must see ${other}\"\n#endif\n")
    else()
      string(APPEND source "#if __has_include(\"${header_${other}}\")\n#error \"${folder} must not see ${other}\"\n#endif\n")
    endif()
  endforeach()
  file(WRITE ${WORK}/${folder}.cpp "${source}")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I ${LAYER_ROOT}/${folder} ${WORK}/${folder}.cpp
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    string(APPEND failures "${errors}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# Each folder of src/ is one static library, and a library sees the headers of its own folder
# and of the layers it links, nothing else: its include root holds a single link to its folder.
# So an include that points up a layer fails to compile, not just to link. A feature of the
# interface (ui/entry) is a folder of its own in the same way, so one feature cannot include
# another.
function(parlova_layer target folder)
    set(root ${PROJECT_BINARY_DIR}/layers/${folder})
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()

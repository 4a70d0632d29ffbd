#pragma once
// The composite task building blocks in one include.

#include "engine/tasks/request_response_helper.h"
#include "engine/tasks/task_failure.h"
#include "engine/tasks/task_selector.h"
#include "engine/tasks/task_sequence.h"

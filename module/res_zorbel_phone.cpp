#include "module/res_zorbel_phone.h"

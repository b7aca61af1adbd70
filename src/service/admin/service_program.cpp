/*
 * Core modules come first because both jobs register into them, the punch job before the employee
 * job.
 */
#include "service/admin/service_program.h"

#include "service/employees/employee_job.h"
#include "service/punch/punch_job.h"

std::unique_ptr<ServiceModules> CreateServiceModules() {
  auto modules = ServiceModules::CreateCoreModules();
  RegisterPunchJob(*modules);
  RegisterEmployeeJob(*modules);
  return modules;
}
